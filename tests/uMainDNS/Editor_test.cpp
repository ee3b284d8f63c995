// The "Editar DNS" editor of dns.ini.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/ModalResponder.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

namespace {

using testsupport::ModalResponder;
using testsupport::WindowFixture;

class Editor : public WindowFixture {
 protected:
  // Opens the editor through a click on `target`, types `text` (unless null)
  // and presses "Salvar", or closes the dialog when `save` is false. Returns
  // what the message box that followed said, if any.
  QString EditThrough(QWidget* target, const char* text, bool save) {
    QString messageShown;
    ModalResponder dialogAnswer([&](QWidget* dialog) {
      dialogTitle = dialog->windowTitle();
      auto* edit = dialog->findChild<QLineEdit*>();
      auto* button = dialog->findChild<QPushButton*>();
      shownText = edit->text();
      dialogSize = dialog->size();
      editGeometry = edit->geometry();
      buttonGeometry = button->geometry();
      buttonText = button->text();
      if (text != nullptr) edit->setText(QString::fromUtf8(text));
      if (!save) {
        dialog->close();
        return;
      }
      // The message box comes up inside the click: answer it from a second
      // responder that starts polling now.
      messageAnswer = std::make_unique<ModalResponder>([&](QWidget* box) {
        messageShown = testsupport::MessageBoxText(box);
        testsupport::PressOk(box);
      });
      button->click();
    });
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(dialogAnswer.Answered());
    messageAnswer.reset();
    return messageShown;
  }

  QString dialogTitle, shownText, buttonText;
  QSize dialogSize;
  QRect editGeometry, buttonGeometry;
  std::unique_ptr<ModalResponder> messageAnswer;
};

TEST_F(Editor, ShowsTheStoredAddressAndSavesTheTextUnchanged) {
  WriteIni("; kept\r\n[Config]\r\nEndereco=http://old.example.invalid/\r\n");
  TForm1& form = Form();
  form.ShowCentred();
  Endereco_DNS = "http://in-use.example.invalid/";

  const QString message = EditThrough(form.Panel5, "  https://u:p@new.example.invalid/update?h=x  ", true);
  EXPECT_EQ(dialogTitle, "Editar Endereço DNS");
  EXPECT_EQ(shownText, "http://old.example.invalid/");
  EXPECT_EQ(buttonText, "Salvar");
  EXPECT_EQ(editGeometry.topLeft(), QPoint(10, 10));
  EXPECT_EQ(editGeometry.width(), dialogSize.width() - 20);
  EXPECT_EQ(buttonGeometry, QRect(dialogSize.width() / 2 - 37, editGeometry.height() + 20, 75, 25));
  EXPECT_EQ(message, "Endereço salvo com sucesso.");
  EXPECT_EQ(ReadIni(),
            "; kept\r\n[Config]\r\nEndereco=  https://u:p@new.example.invalid/update?h=x  \r\n");
  EXPECT_EQ(Endereco_DNS, "http://in-use.example.invalid/") << "a saved address counts from the next start";
}

TEST_F(Editor, EveryPartOfTheTileOpensIt) {
  TForm1& form = Form();
  form.ShowCentred();
  for (QWidget* target : {static_cast<QWidget*>(form.Panel5), static_cast<QWidget*>(form.ImgBtnEditDNS),
                          static_cast<QWidget*>(form.Label2)}) {
    EditThrough(target, nullptr, false);
    EXPECT_EQ(dialogTitle, "Editar Endereço DNS") << target->objectName().toStdString();
  }
}

TEST_F(Editor, ClosingWithoutSavingWritesNothing) {
  WriteIni("[Config]\nEndereco=http://old.example.invalid/\n");
  TForm1& form = Form();
  form.ShowCentred();
  EXPECT_EQ(EditThrough(form.Label2, "http://other.invalid/", false), "");
  EXPECT_EQ(ReadIni(), "[Config]\nEndereco=http://old.example.invalid/\n");
}

TEST_F(Editor, AMissingFileShowsAnEmptyBoxAndSavingCreatesIt) {
  TForm1& form = Form();
  form.ShowCentred();
  EXPECT_EQ(EditThrough(form.ImgBtnEditDNS, "", true), "Endereço salvo com sucesso.");
  EXPECT_EQ(shownText, "");
  EXPECT_TRUE(ReadIni().contains("[Config]"));
  EXPECT_TRUE(ReadIni().contains("Endereco="));
}

TEST_F(Editor, ARefusedSaveShowsTheErrorBoxAndNoSuccessMessage) {
  ASSERT_TRUE(QDir(folder_.path()).mkdir("dns.ini"));
  TForm1& form = Form();
  form.ShowCentred();
  EXPECT_EQ(EditThrough(form.Panel5, "http://new.invalid/", true),
            "Unable to write to " + IniPath() + ".");
  EXPECT_TRUE(QFileInfo(IniPath()).isDir());
}

}  // namespace
