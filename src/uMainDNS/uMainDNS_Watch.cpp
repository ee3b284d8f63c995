// The 10-second IP watch and the update request.
#include <exception>

#include "platform/Failure.h"
#include "platform/HeapTrim.h"
#include "platform/HttpUpdateClient.h"
#include "platform/ResponsiveWait.h"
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
  followUp_->Adopted(IPReal);
  const QString line = Atualizar_IP(Endereco_DNS);
  MmLog->AddLine(line);
}

void TForm1::BtnEnviarDnsClick(QObject*) {
  followUp_->EndRepeats();  // a send by hand starts the schedule afresh
  SendAndLog();
}

// One update request whose line replaces the log: "Enviar IP", and a failed
// update sent again.
void TForm1::SendAndLog() {
  MmLog->Clear();
  const QString line = Atualizar_IP(Endereco_DNS);
  MmLog->AddLine(line);
}

namespace {
// A busy or failing server: worth asking again later.
bool IsBusyStatus(long status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}
}  // namespace

// One GET of the update URL, turned into one log line; the UI thread waits
// for it. The watch is off while it runs and on afterwards, whatever it was
// before.
QString TForm1::Atualizar_IP(const QString& Endereco) {
  Time_DNS->SetEnabled(false);
  const platform::HttpUpdateClient HTTPClient = settings_.UpdateClient;
  UpdateResult result;
  QString& line = result.Line;
  try {
    platform::HttpUpdateResponse answer;
    // Off the UI thread, which meanwhile only repaints and serves the window
    // manager: every handler, tick and hand-off waits as before.
    platform::WaitResponsively([&] { answer = HTTPClient.Get(Endereco); });
    const QString& Response = answer.Text;
    const qsizetype p = Response.indexOf(QLatin1String("ipv4:"));
    if (p >= 0)
      line = platform::TrimControls(QStringLiteral("IP enviado: ") + Response.mid(p + 5));
    else
      line = QStringLiteral("❌ Resposta inesperada: ") + Response;
    result.Success = p >= 0;
    result.Repeatable = p < 0 && IsBusyStatus(answer.Status);
    result.RetryAfter = answer.RetryAfter;
  } catch (const std::exception& failure) {
    line = QStringLiteral("❌ Erro ao enviar IP: ") + QString::fromUtf8(failure.what());
    const auto* known = dynamic_cast<const platform::Failure*>(&failure);
    result.Repeatable = known != nullptr && known->Transient();
  }
  platform::ReleaseFreedHeap();
  Time_DNS->SetEnabled(true);
  followUp_->Sent(result, Endereco);
  return line;
}
