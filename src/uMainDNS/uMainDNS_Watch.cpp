// The 10-second IP watch and the update request.
#include <exception>

#include "platform/HeapTrim.h"
#include "platform/HttpUpdateClient.h"
#include "platform/TextTrim.h"
#include "uMainDNS/uMainDNS.h"
#include "uMainDNS/uMainDNS_Strings.h"

void TForm1::Time_DNSTimer(QObject*) {
  // Its outcome reaches IP only after this tick has returned: this tick sees
  // what earlier lookups delivered.
  TGetIPThread::Create(PnlIP, &IP, settings_.IpEcho);
  if (IP.isEmpty() || IP == IPReal) return;
  IPReal = IP;
  TrayIcon1->SetHint(QStringLiteral("Ardelio - ") + IPReal);
  MmLog->Clear();
  PnlIP->SetCaption(IPReal);
  const QString line = Atualizar_IP(Endereco_DNS);
  MmLog->AddLine(line);
}

void TForm1::BtnEnviarDnsClick(QObject*) {
  MmLog->Clear();
  const QString line = Atualizar_IP(Endereco_DNS);
  MmLog->AddLine(line);
}

// One GET of the update URL, on the UI thread, turned into one log line. The
// watch is off while it runs and on afterwards, whatever it was before.
QString TForm1::Atualizar_IP(const QString& Endereco) {
  Time_DNS->SetEnabled(false);
  const platform::HttpUpdateClient HTTPClient = settings_.UpdateClient;
  QString line;
  try {
    const QString Response = HTTPClient.Get(Endereco).Text;
    const qsizetype p = Response.indexOf(QLatin1String("ipv4:"));
    if (p >= 0)
      line = platform::TrimControls(QStringLiteral("IP enviado: ") + Response.mid(p + 5));
    else
      line = QStringLiteral("❌ Resposta inesperada: ") + Response;
  } catch (const std::exception& failure) {
    line = QStringLiteral("❌ Erro ao enviar IP: ") + QString::fromUtf8(failure.what());
  }
  platform::ReleaseFreedHeap();
  Time_DNS->SetEnabled(true);
  return line;
}
