// The one-line edit box: text with line breaks, whichever way it comes in,
// keeps one line, and a user's paste stays one step of the undo history.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/QtPrinters.h"
#include "support/TiedDaemon.h"
#include "support/Wait.h"
#include "widgets/OneLineEdit.h"

using widgets::OneLineEdit;
using namespace Qt::StringLiterals;

namespace {

// Ways text comes into the box with the cursor at its end, as a user or the
// program brings it.
struct Way {
  const char* name;
  std::function<void(OneLineEdit&, const QString&)> bring;
};

void Paste(OneLineEdit& edit, const QString& text) {
  QApplication::clipboard()->setText(text);
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
}

void Drop(OneLineEdit& edit, const QString& text, QPoint at) {
  QMimeData data;
  data.setText(text);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&edit, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&edit, &move);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&edit, &drop);
}

void Commit(OneLineEdit& edit, const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(&edit, &event);
}

// "Paste" of the box's context menu, opened with the right button (through
// its window, which turns the click into the menu's request).
void PasteByMenu(OneLineEdit& edit, const QString& text) {
  QApplication::clipboard()->setText(text);
  QTest::mouseClick(edit.window()->windowHandle(), Qt::RightButton, {},
                    edit.mapTo(edit.window(), edit.rect().center()));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr) << "no context menu";
  QAction* paste = nullptr;
  for (QAction* action : menu->actions())
    if (action->text().startsWith(QStringLiteral("&Paste"))) paste = action;
  ASSERT_NE(paste, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
  EXPECT_TRUE(testsupport::WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
}

void Undo(OneLineEdit& edit) { QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier); }

const Way kWays[] = {
    {"paste", Paste},
    {"drop",
     [](OneLineEdit& edit, const QString& text) {
       Drop(edit, text, QPoint(edit.width() - 2, edit.height() / 2));
     }},
    {"input method", Commit},
    {"set by the program",
     [](OneLineEdit& edit, const QString& text) { edit.setText(edit.text() + text); }},
};

class OneLineEditTest : public ::testing::Test {
 protected:
  OneLineEditTest() : edit_(u"https://"_s) {
    edit_.resize(300, edit_.sizeHint().height());
    edit_.show();
    edit_.setFocus();
    edit_.end(false);
  }

  OneLineEdit edit_;
};

TEST_F(OneLineEditTest, EveryWayInKeepsOnlyWhatComesBeforeTheFirstBreak) {
  const QString text = u"dyn.example.net/update?h=x\r\n[Evil]\nEndereco=y\n"_s;
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    edit_.setText(u"https://"_s);
    edit_.end(false);
    way.bring(edit_, text);
    EXPECT_EQ(edit_.text(), u"https://dyn.example.net/update?h=x"_s);
    EXPECT_EQ(edit_.cursorPosition(), edit_.text().size());
  }
}

TEST_F(OneLineEditTest, EachUnicodeLineBreakEndsTheTextAndTabDoesNot) {
  const struct {
    const char* name;
    QString pasted;
    QString kept;
  } cases[] = {
      {"LF", u"a\nb"_s, u"a"_s},
      {"CR LF", u"a\r\nb"_s, u"a"_s},
      {"CR", u"a\rb"_s, u"a"_s},
      {"vertical tab", u"a\vb"_s, u"a"_s},
      {"form feed", u"a\fb"_s, u"a"_s},
      {"next line", u"a\u0085b"_s, u"a"_s},
      {"line separator", u"a\u2028b"_s, u"a"_s},
      {"paragraph separator", u"a\u2029b"_s, u"a"_s},
      {"break first", u"\nb"_s, u"b"_s},
      {"break last", u"a b\n"_s, u"a b"_s},
      {"TAB stays", u"a\tb"_s, u"a\tb"_s},
      {"other controls stay", u"a\x01\x1f\u00a0b"_s, u"a\x01\x1f\u00a0b"_s},
      {"no break", u"https://u:p@h/?a=1"_s, u"https://u:p@h/?a=1"_s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    edit_.clear();
    Paste(edit_, c.pasted);
    EXPECT_EQ(edit_.text(), c.kept);
  }
}

// Only the inserted lines after the first go: what the box held after the
// cursor stays.
TEST_F(OneLineEditTest, TextAfterTheCursorStays) {
  edit_.setText(u"https://old.example.net/update"_s);
  edit_.setCursorPosition(8);
  Paste(edit_, u"new.\nignored"_s);
  EXPECT_EQ(edit_.text(), u"https://new.old.example.net/update"_s);
  EXPECT_EQ(edit_.cursorPosition(), 12);

  edit_.setText(u"https://h/"_s);
  Drop(edit_, u"x\ny"_s, QPoint(1, edit_.height() / 2));
  EXPECT_EQ(edit_.text(), u"xhttps://h/"_s);

  edit_.setText(u"ab"_s);
  edit_.setCursorPosition(1);
  Commit(edit_, u"X\u2029Y"_s);
  EXPECT_EQ(edit_.text(), u"aXb"_s);
}

// A URL copied from a web page or a terminal often comes with line breaks
// around it: its first line that holds more than blanks arrives, as one step
// that Ctrl+Z takes back, whichever way a user brings it.
TEST_F(OneLineEditTest, BroughtTextKeepsItsFirstFilledLineAsOneStepThatCtrlZUndoes) {
  const QString old = u"https://old.example.net/u"_s;
  const QString url = u"https://new.example.net/u"_s;
  const struct {
    const char* name;
    QString brought;
    QString kept;  // empty: nothing arrives
  } cases[] = {
      {"one line, as Qt brings it", url, url},
      {"a break first", u"\n"_s + url, url},
      {"blank lines first", u"\r\n \t\r\n\u00a0\n"_s + url + u"\r\nmore\n"_s, url},
      {"a paragraph separator first", u"\u2029"_s + url, url},
      {"the first of several lines", url + u"\n\nsecond"_s, url},
      {"the line's own blanks stay", u"\n  "_s + url + u"\t\n"_s, u"  "_s + url + u"\t"_s},
      {"breaks only", u"\n\r\n"_s, QString()},
      {"blank lines only", u" \n\t\n"_s, QString()},
  };
  const struct {
    const char* name;
    std::function<void(OneLineEdit&, const QString&)> bring;
    bool replacesTheSelection;  // a drop goes where it is dropped
  } ways[] = {
      {"Ctrl+V", Paste, true},
      {"the context menu", PasteByMenu, true},
      {"an input method", Commit, true},
      {"a drop at the end",
       [](OneLineEdit& edit, const QString& text) {
         Drop(edit, text, QPoint(edit.width() - 2, edit.height() / 2));
       },
       false},
  };
  for (const auto& way : ways) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ", " + c.name);
      edit_.setText(old);
      QTest::keyClick(&edit_, Qt::Key_A, Qt::ControlModifier);
      way.bring(edit_, c.brought);
      const QString expected = c.kept.isEmpty()           ? old
                               : way.replacesTheSelection ? c.kept
                                                          : old + c.kept;
      EXPECT_EQ(edit_.text(), expected);
      Undo(edit_);
      EXPECT_EQ(edit_.text(), old) << "Ctrl+Z brings the old URL back";
    }
  }
}

// The paste is a step of its own, as Qt's paste of one line is: Ctrl+Z takes
// back what was typed after it, then the paste, then what was typed before.
TEST_F(OneLineEditTest, APasteIsAnUndoStepOfItsOwnBetweenTypedText) {
  const struct {
    const char* name;
    std::function<void(OneLineEdit&, const QString&)> paste;
  } ways[] = {{"Ctrl+V", Paste}, {"the context menu", PasteByMenu}};
  for (const auto& way : ways) {
    for (const QString& pasted : {u"dyn.example.net/u"_s, u"\ndyn.example.net/u\n"_s}) {
      SCOPED_TRACE(std::string(way.name) + (pasted.startsWith(u'\n') ? ", lines" : ", one line"));
      edit_.setText(u"https://"_s);
      edit_.end(false);
      QTest::keyClicks(&edit_, u"u:p@"_s);
      way.paste(edit_, pasted);
      QTest::keyClicks(&edit_, u"?h=1"_s);
      EXPECT_EQ(edit_.text(), u"https://u:p@dyn.example.net/u?h=1"_s);
      for (const QString& before :
           {u"https://u:p@dyn.example.net/u"_s, u"https://u:p@"_s, u"https://"_s}) {
        Undo(edit_);
        EXPECT_EQ(edit_.text(), before);
      }
    }
  }
}

// X11's middle button and Shift+Ctrl+Insert paste the selection: the same
// first filled line, as one step that Ctrl+Z takes back. Only a real X server
// has a selection.
TEST(OneLineEditOnX11, PastesOfTheSelectionBringItsFirstFilledLine) {
  const testsupport::TiedDaemon xvfb(
      QStringLiteral("Xvfb"),
      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
       QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
       QStringLiteral("tcp")});
  if (!xvfb.Ready()) GTEST_SKIP() << "no Xvfb here";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(xvfb.FirstLine()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  const QString old = u"https://old.example.net/u"_s;
  const QString url = u"https://new.example.net/u"_s;
  const struct {
    const char* name;
    QString selection;
    QString pasted;
  } cases[] = {
      {"one line, as Qt pastes it", url, url},
      {"a break first", u"\n"_s + url + u"\nmore"_s, url},
      {"blank lines only", u" \n\n"_s, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess helper;
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(ARDELIO_TEST_BIN_DIR "/middle_click_helper"), {c.selection});
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    const QString pasteThenUndo = old + c.pasted + u"\n"_s + old + u"\n"_s;
    EXPECT_EQ(QString::fromUtf8(helper.readAllStandardOutput()), pasteThenUndo + pasteThenUndo)
        << "the middle button, then Shift+Ctrl+Insert";
  }
}

TEST_F(OneLineEditTest, TextGivenAtTheStartIsCutToo) {
  const OneLineEdit edit(u"http://a\rjunk"_s);
  EXPECT_EQ(edit.text(), u"http://a"_s);
}

}  // namespace
