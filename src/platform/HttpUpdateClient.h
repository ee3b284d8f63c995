#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

struct HttpUpdateResponse {
  long Status = 0;
  QString Text;
  QByteArray RetryAfter;  // the header's value, null when not sent
};

// The update request's HTTP client: one GET of a URL as the user wrote it
// (read as platform::UpdateUrl tells). It follows redirects itself (at most
// 5), offers the URL's credentials once after a 401 from the URL's own host,
// verifies https certificates, goes through the desktop's proxy setting and
// returns the final answer of any status with its body unpacked and decoded.
// A new curl handle serves each request; nothing survives between calls.
class HttpUpdateClient {
 public:
  int ConnectTimeoutMs = 60000;
  int SendTimeoutMs = 60000;
  // Bound on each single wait for more of the answer.
  int ResponseTimeoutMs = 60000;
  // Bound on the whole request, across its redirections: a server that drips
  // its answer must not hold the program for ever.
  int TotalTimeoutMs = 120000;
  // A PEM file trusted in addition to the system's store (tests only).
  QString ExtraCaFile;
  // Addresses for host names in place of the system's resolver (tests); see CurlRequest.
  QStringList Resolve;

  // Throws platform::Failure with the reason on any failure; a transient one
  // when connecting, sending or receiving broke off or timed out.
  HttpUpdateResponse Get(const QString& url) const;
};

}  // namespace platform
