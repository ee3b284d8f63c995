#include "uGetIPThread/uGetIPThread.h"

#include <exception>

#include "platform/HttpLookupClient.h"
#include "platform/TextTrim.h"

namespace {

const QString kNoAddress = QStringLiteral("0.0.0.0");

}  // namespace

void TGetIPThread::Create(platform::CaptionTarget* AIP, QString* AOutputVar,
                          const TIpEchoService& AService) {
  (new TGetIPThread(AIP, AOutputVar, AService))->Start();
}

TGetIPThread::TGetIPThread(platform::CaptionTarget* AIP, QString* AOutputVar,
                           const TIpEchoService& AService)
    : F_IP(AIP), FOutputVar(AOutputVar), FService(AService) {}

void TGetIPThread::Execute() {
  FIP = GetIPReal();
  // Once the program has begun to end nothing is delivered, and the second
  // step must not run without the first.
  if (!Synchronize([this] { SyncAssignOutput(); })) return;
  Synchronize([this] { SyncAddToMemo(); });
}

// Each attempt has a client of its own, bounded the same way.
platform::HttpLookupClient TGetIPThread::NewClient() const {
  platform::HttpLookupClient http;
  http.ReadTimeoutMs = FService.ReadTimeoutMs;
  http.ConnectTimeoutMs = FService.ConnectTimeoutMs;
  http.TotalTimeoutMs = FService.TotalTimeoutMs;
  return http;
}

// First attempt: every digit and dot of the answer, in page order.
QString TGetIPThread::GetIPReal() {
  try {
    return DigitsAndDots(NewClient().Get(FService.Url));
  } catch (const std::exception&) {
    return GetInternetIP();
  }
}

// Second attempt: the text between the first colon and the first "</body>".
// It is bounded like the first, so a hung service can hold only a handful of
// lookups alive.
QString TGetIPThread::GetInternetIP() {
  try {
    return TextAfterColonBeforeBody(NewClient().Get(FService.Url));
  } catch (const std::exception& failure) {
    return QStringLiteral("Erro: ") + QString::fromUtf8(failure.what());
  }
}

QString TGetIPThread::DigitsAndDots(const QString& answer) {
  QString addr;
  for (QChar c : answer)
    if (c == u'.' || (c >= u'0' && c <= u'9')) addr += c;
  return addr;
}

QString TGetIPThread::TextAfterColonBeforeBody(const QString& html) {
  const qsizetype start = html.indexOf(u':');
  const qsizetype end = html.indexOf(QLatin1String("</body>"));
  if (start >= 0 && end > start)
    return platform::TrimControls(html.mid(start + 1, end - start - 1));
  return kNoAddress;
}

void TGetIPThread::SyncAssignOutput() {
  if (FOutputVar != nullptr) *FOutputVar = FIP;
}

void TGetIPThread::SyncAddToMemo() {
  if (F_IP.IsNull()) return;
  F_IP->SetCaption(QString());
  if (FIP.isEmpty() || FIP == kNoAddress || FIP.startsWith(QLatin1String("Erro")))
    F_IP->SetCaption(QStringLiteral("Falha ao obter o IP."));
  else
    F_IP->SetCaption(FIP);
}
