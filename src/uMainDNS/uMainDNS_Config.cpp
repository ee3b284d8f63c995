// The update-address file dns.ini and its editor dialog.
#include <QFileInfo>
#include <QPushButton>

#include <memory>

#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/OneLineEdit.h"
#include "platform/PlainDialog.h"
#include "platform/ShellOpen.h"
#include "uMainDNS/uMainDNS.h"

namespace {
const QString kSection = QStringLiteral("Config");
const QString kEntry = QStringLiteral("Endereco");
}  // namespace

void TForm1::GerenciarDNS() {
  const QString iniPath = IniPath();
  platform::IniFile ini(iniPath);
  if (!QFileInfo(iniPath).isFile()) {
    ini.WriteString(kSection, kEntry, QStringLiteral("http://"));
    platform::OpenWithDesktop(iniPath);
  }
  Endereco_DNS = ini.ReadString(kSection, kEntry, QString());
}

void TForm1::BitBtn1Click(QObject*) {
  const QString iniPath = IniPath();
  const QString endereco = platform::IniFile(iniPath).ReadString(kSection, kEntry, QString());

  auto dialog = std::make_unique<platform::PlainDialog>(QStringLiteral("Editar Endereço DNS"),
                                                        QSize(500, 150));
  // One line: a URL pasted with line breaks must not add lines to dns.ini.
  auto* editEndereco = new platform::OneLineEdit(endereco, dialog.get());
  dialog->AlignTop(editEndereco, 10);
  auto* btnOk = new QPushButton(QStringLiteral("Salvar"), dialog.get());
  btnOk->setAutoDefault(false);
  btnOk->setDefault(false);
  btnOk->setGeometry(dialog->width() / 2 - 75 / 2, editEndereco->height() + 20, 75, 25);
  QObject::connect(btnOk, &QPushButton::clicked, dialog.get(), &QDialog::accept);

  if (dialog->exec() == QDialog::Accepted) {
    platform::IniFile ini(iniPath);
    ini.WriteString(kSection, kEntry, editEndereco->text());
    platform::ShowMessage(QStringLiteral("Endereço salvo com sucesso."));
  }
}
