// The one-line edit box: line breaks, whichever way they come in, end the text.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include "support/QtPrinters.h"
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
      {"break first", u"\nb"_s, u""_s},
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

TEST_F(OneLineEditTest, TextGivenAtTheStartIsCutToo) {
  const OneLineEdit edit(u"http://a\rjunk"_s);
  EXPECT_EQ(edit.text(), u"http://a"_s);
}

}  // namespace
