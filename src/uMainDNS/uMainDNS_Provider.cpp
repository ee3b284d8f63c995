// The provider lookup of the "Meu Provedor" tile.
#include <exception>

#include "platform/HttpLookupClient.h"
#include "platform/JsonIspReader.h"
#include "platform/ResponsiveWait.h"
#include "uMainDNS/uMainDNS.h"
#include "uMainDNS/uMainDNS_Strings.h"

void TForm1::BtnMeuProvedorClick(QObject*) {
  MmLog->Clear();
  const QString text = ObterProvedorInternet();
  MmLog->AddLine(text);
}

// Asks the IP-information service for the provider's name. Nothing else runs
// until it ends, so its waits are bounded like the address lookup's.
QString TForm1::ObterProvedorInternet() {
  Time_DNS->SetEnabled(false);
  QString result = QStringLiteral("Desconhecido");
  try {
    platform::HttpLookupClient HTTP;
    HTTP.UserAgent = QStringLiteral("Mozilla/5.0");
    HTTP.ConnectTimeoutMs = settings_.IpEcho.ConnectTimeoutMs;
    HTTP.ReadTimeoutMs = settings_.IpEcho.ReadTimeoutMs;
    HTTP.TotalTimeoutMs = settings_.IpEcho.TotalTimeoutMs;
    QString Response;
    // Off the UI thread, which meanwhile only repaints and serves the window
    // manager: every handler, tick and hand-off waits as before.
    platform::WaitResponsively([&] { Response = HTTP.Get(settings_.IpInfoUrl); });
    if (const std::optional<QString> isp = platform::ReadIspMember(Response)) result = *isp;
  } catch (const std::exception& failure) {
    result = QStringLiteral("Erro: ") + QString::fromUtf8(failure.what());
  }
  Time_DNS->SetEnabled(true);
  return result;
}
