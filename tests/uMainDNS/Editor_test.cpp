// The "Editar DNS" editor of dns.ini.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/ModalResponder.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"
#include "uMainDNS/uMainDNS_Strings.h"

namespace {

using testsupport::ModalResponder;
using testsupport::WindowFixture;

// What the user does in the open dialog before saving or closing it.
using Editing = std::function<void(QWidget* dialog, QLineEdit* edit)>;

// Selects the box's whole text and types `text` over it.
Editing Types(const char* text) {
  return [text](QWidget*, QLineEdit* edit) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (*text == '\0')
      QTest::keyClick(edit, Qt::Key_Delete);
    else
      QTest::keyClicks(edit, QString::fromUtf8(text));
  };
}

// Selects the box's whole text and pastes `text` over it from the clipboard;
// with `undo`, Ctrl+Z follows.
Editing Pastes(const QString& text, bool undo = false) {
  return [text, undo](QWidget*, QLineEdit* edit) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    if (undo) QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  };
}

const Editing kNothing = [](QWidget*, QLineEdit*) {};

class Editor : public WindowFixture {
 protected:
  // Opens the editor through a click on `target`, does `editing` and clicks
  // "Salvar", or closes the dialog when `save` is false. Returns what the
  // message box that followed said, if any.
  QString EditThrough(QWidget* target, const Editing& editing, bool save) {
    QString messageShown;
    ModalResponder dialogAnswer([&](QWidget* dialog) {
      dialogTitle = dialog->windowTitle();
      auto* edit = dialog->findChild<QLineEdit*>();
      auto* button = dialog->findChild<QPushButton*>();
      shownText = edit->text();
      dialogSize = dialog->size();
      dialogPos = dialog->pos();
      editGeometry = edit->geometry();
      buttonGeometry = button->geometry();
      buttonText = button->text();
      edit->setFocus();
      editing(dialog, edit);
      // A message box comes up once the dialog has closed: answer it from a
      // second responder that starts polling now, and record what it said.
      messageAnswer = std::make_unique<ModalResponder>([&](QWidget* box) {
        messageShown = testsupport::MessageBoxText(box);
        testsupport::PressOk(box);
      });
      if (save)
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
      else
        dialog->close();
    });
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(dialogAnswer.Answered());
    messageAnswer.reset();
    return messageShown;
  }

  QString dialogTitle, shownText, buttonText;
  QSize dialogSize;
  QPoint dialogPos;
  QRect editGeometry, buttonGeometry;
  std::unique_ptr<ModalResponder> messageAnswer;
};

TEST_F(Editor, ShowsTheStoredAddressAndSavesTheTextUnchanged) {
  WriteIni("; kept\r\n[Config]\r\nEndereco=http://old.example.invalid/\r\n");
  TForm1& form = Form();
  form.ShowCentred();
  Endereco_DNS = "http://in-use.example.invalid/";

  const QString message =
      EditThrough(form.Panel5, Types("  https://u:p@new.example.invalid/update?h=x  "), true);
  EXPECT_EQ(dialogTitle, "Editar Endereço DNS");
  // 500 x 150 with the classic frame around it, centred in the work area.
  EXPECT_EQ(dialogSize, QSize(484, 111));
  const QRect workArea = QGuiApplication::primaryScreen()->availableGeometry();
  const QPointF offCentre =
      QRectF(dialogPos, QSizeF(500, 150)).center() - QRectF(workArea).center();
  EXPECT_LE(std::abs(offCentre.x()), 1.0);
  EXPECT_LE(std::abs(offCentre.y()), 1.0);
  EXPECT_EQ(shownText, "http://old.example.invalid/");
  EXPECT_EQ(buttonText, "Salvar");
  EXPECT_EQ(editGeometry.topLeft(), QPoint(10, 10));
  EXPECT_EQ(editGeometry.width(), dialogSize.width() - 20);
  EXPECT_EQ(buttonGeometry, QRect(dialogSize.width() / 2 - 37, editGeometry.height() + 20, 75, 25));
  EXPECT_EQ(message, "Endereço salvo com sucesso.");
  EXPECT_EQ(ReadIni(),
            "; kept\r\n[Config]\r\nEndereco=  https://u:p@new.example.invalid/update?h=x  \r\n");
  EXPECT_EQ(Endereco_DNS, "http://in-use.example.invalid/")
      << "a saved address counts from the next start";
}

TEST_F(Editor, EveryPartOfTheTileOpensIt) {
  TForm1& form = Form();
  form.ShowCentred();
  for (QWidget* target :
       {static_cast<QWidget*>(form.Panel5), static_cast<QWidget*>(form.ImgBtnEditDNS),
        static_cast<QWidget*>(form.Label2)}) {
    EditThrough(target, kNothing, false);
    EXPECT_EQ(dialogTitle, "Editar Endereço DNS") << target->objectName().toStdString();
  }
}

TEST_F(Editor, ClosingWithoutSavingWritesNothing) {
  WriteIni("[Config]\nEndereco=http://old.example.invalid/\n");
  TForm1& form = Form();
  form.ShowCentred();
  EXPECT_EQ(EditThrough(form.Label2, Types("http://other.invalid/"), false), "");
  EXPECT_EQ(ReadIni(), "[Config]\nEndereco=http://old.example.invalid/\n");
}

TEST_F(Editor, AMissingFileShowsAnEmptyBoxAndSavingCreatesIt) {
  TForm1& form = Form();
  form.ShowCentred();
  EXPECT_EQ(EditThrough(form.ImgBtnEditDNS, Types(""), true), "Endereço salvo com sucesso.");
  EXPECT_EQ(shownText, "");
  EXPECT_TRUE(ReadIni().contains("[Config]"));
  EXPECT_TRUE(ReadIni().contains("Endereco="));
}

TEST_F(Editor, ARefusedSaveShowsTheErrorBoxAndNoSuccessMessage) {
  ASSERT_TRUE(QDir(folder_.path()).mkdir("dns.ini"));
  TForm1& form = Form();
  form.ShowCentred();
  EXPECT_EQ(EditThrough(form.Panel5, Types("http://new.invalid/"), true),
            "Unable to write to " + IniPath() + ".");
  EXPECT_TRUE(QFileInfo(IniPath()).isDir());
}

// A URL copied with line breaks around it, or with more lines after it, must
// not add lines or sections to the file, nor arrive empty; Ctrl+Z takes the
// paste back.
TEST_F(Editor, PastingSeveralLinesSavesTheFirstFilledLine) {
  const struct {
    const char* name;
    Editing editing;
    QByteArray saved;
  } cases[] = {
      {"lines after it",
       Pastes(QStringLiteral("https://new.example.invalid/update\r\n[Outra]\r\nchave=valor\r\n")),
       "https://new.example.invalid/update"},
      {"line breaks before it",
       Pastes(QStringLiteral("\r\n \r\nhttps://new.example.invalid/update\r\n")),
       "https://new.example.invalid/update"},
      {"then Ctrl+Z", Pastes(QStringLiteral("\nhttps://new.example.invalid/update\n"), true),
       "http://old.example.invalid/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni("[Config]\r\nEndereco=http://old.example.invalid/\r\n");
    TForm1& form = Form();
    form.ShowCentred();
    EXPECT_EQ(EditThrough(form.Panel5, c.editing, true), "Endereço salvo com sucesso.");
    EXPECT_EQ(ReadIni(), "[Config]\r\nEndereco=" + c.saved + "\r\n");
  }
}

// Neither key closes the dialog or saves: only "Salvar" does.
TEST_F(Editor, EnterAndEscapeDoNothing) {
  WriteIni("[Config]\nEndereco=http://old.example.invalid/\n");
  TForm1& form = Form();
  form.ShowCentred();
  QStringList afterKeys;
  const Editing pressKeys = [&](QWidget* dialog, QLineEdit* edit) {
    QTest::keyClicks(edit, "x");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QTest::keyClick(edit, key);
      QTest::keyClick(dialog, key);
      const bool stillOpen = QApplication::activeModalWidget() == dialog && dialog->isVisible();
      afterKeys << QStringLiteral("%1:%2").arg(int(key), 0, 16).arg(stillOpen ? "open" : "closed");
    }
  };
  EXPECT_EQ(EditThrough(form.Panel5, pressKeys, false), "");
  EXPECT_EQ(afterKeys, (QStringList{"1000004:open", "1000005:open", "1000000:open"}));
  EXPECT_EQ(ReadIni(), "[Config]\nEndereco=http://old.example.invalid/\n");
}

}  // namespace
