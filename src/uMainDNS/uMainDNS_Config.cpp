// The update-address file dns.ini and its editor dialog.
#include <QFileInfo>
#include <QPushButton>

#include <memory>

#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "uMainDNS/uMainDNS.h"
#include "uMainDNS/uMainDNS_Strings.h"
#include "widgets/MessageBox.h"
#include "widgets/OneLineEdit.h"
#include "widgets/PlainDialog.h"
#include "widgets/ShellOpen.h"

namespace {
const QString kSection = QStringLiteral("Config");
const QString kEntry = QStringLiteral("Endereco");

// The user's configuration folder may not exist yet; when it cannot be made,
// the write reports the file's path.
void WriteEndereco(const QString& iniPath, const QString& value) {
  platform::MakePrivateFolder(QFileInfo(iniPath).absolutePath());
  platform::IniFile(iniPath).WriteString(kSection, kEntry, value);
}

// A switch is on only when its value is 1.
bool Switch(const platform::IniFile& ini, const QString& entry) {
  return ini.ReadString(kSection, entry, QString()) == QLatin1String("1");
}

UpdateOptions ReadUpdateOptions(const platform::IniFile& ini) {
  UpdateOptions options;
  options.RepeatFailures = Switch(ini, QStringLiteral("RepetirFalhas"));
  options.Notify = Switch(ini, QStringLiteral("Notificar"));
  options.History = Switch(ini, QStringLiteral("Historico"));
  return options;
}
}  // namespace

void TForm1::GerenciarDNS() {
  const QString iniPath = IniPath();
  if (!QFileInfo(iniPath).isFile()) {
    WriteEndereco(iniPath, QStringLiteral("http://"));
    // Where the desktop has no program for it, the file is edited here.
    widgets::OpenWithDesktop(iniPath, this, [this] { RunHandler([this] { BitBtn1Click(this); }); });
  }
  Endereco_DNS = platform::IniFile(iniPath).ReadString(kSection, kEntry, QString());
  followUp_->SetOptions(ReadUpdateOptions(platform::IniFile(iniPath)));
}

void TForm1::BitBtn1Click(QObject*) {
  const QString iniPath = IniPath();
  const QString endereco = platform::IniFile(iniPath).ReadString(kSection, kEntry, QString());

  auto dialog = std::make_unique<widgets::PlainDialog>(QStringLiteral("Editar Endereço DNS"),
                                                       QSize(500, 150));
  // One line: a URL pasted with line breaks must not add lines to dns.ini.
  auto* editEndereco = new widgets::OneLineEdit(endereco, dialog.get());
  dialog->AlignTop(editEndereco, 10);
  auto* btnOk = new QPushButton(QStringLiteral("Salvar"), dialog.get());
  btnOk->setAutoDefault(false);
  btnOk->setDefault(false);
  btnOk->setGeometry(dialog->width() / 2 - 75 / 2, editEndereco->height() + 20, 75, 25);
  QObject::connect(btnOk, &QPushButton::clicked, dialog.get(), &QDialog::accept);

  if (dialog->exec() == QDialog::Accepted) {
    WriteEndereco(iniPath, editEndereco->text());
    widgets::ShowMessage(QStringLiteral("Endereço salvo com sucesso."));
  }
}
