// The provider lookup of the "Meu Provedor" tile.
#include "uMainDNS/uMainDNS.h"

void TForm1::BtnMeuProvedorClick(QObject*) {
  MmLog->Clear();
  MmLog->AddLine(ObterProvedorInternet());
}

QString TForm1::ObterProvedorInternet() {
  Time_DNS->SetEnabled(false);
  Time_DNS->SetEnabled(true);
  return QStringLiteral("Desconhecido");
}
