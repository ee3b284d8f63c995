#pragma once

#include <QString>

#include "platform/CaptionTarget.h"
#include "platform/GuardedTarget.h"
#include "platform/HttpLookupClient.h"
#include "platform/WorkerThread.h"

// The public IP-echo service: a GET of its root answers with a short HTML page
// that holds the caller's address.
inline constexpr const char* kIpEchoServiceUrl = "http://checkip.dyndns.org";

// Where and how patiently a lookup asks. Tests point it at loopback servers.
struct TIpEchoService {
  QString Url = QString::fromLatin1(kIpEchoServiceUrl);
  int ConnectTimeoutMs = 10000;
  int ReadTimeoutMs = 15000;
  // Each attempt as a whole: a service that drips its answer is let go.
  int TotalTimeoutMs = 30000;
};

// One public-address lookup on a thread of its own. It delivers its outcome
// text into the creator's variable, then fills the address bar, each on the UI
// thread, and frees itself.
class TGetIPThread : public platform::WorkerThread {
 public:
  // Starts the lookup at once; the creator keeps no reference. Either target
  // may be null. Both must outlive the lookup or the program's end.
  static void Create(platform::CaptionTarget* AIP, QString* AOutputVar,
                     const TIpEchoService& AService = TIpEchoService());

  // The two ways an answer gives the address: every digit and dot in page
  // order (first attempt), or the trimmed text between the first colon and
  // the first "</body>", else "0.0.0.0" (second attempt).
  static QString DigitsAndDots(const QString& answer);
  static QString TextAfterColonBeforeBody(const QString& html);

 protected:
  void Execute() override;

 private:
  TGetIPThread(platform::CaptionTarget* AIP, QString* AOutputVar, const TIpEchoService& AService);

  platform::HttpLookupClient NewClient() const;
  QString GetIPReal();
  QString GetInternetIP();
  void SyncAssignOutput();
  void SyncAddToMemo();

  QString FIP;
  platform::GuardedTarget<platform::CaptionTarget> F_IP;
  QString* FOutputVar;
  const TIpEchoService FService;
};
