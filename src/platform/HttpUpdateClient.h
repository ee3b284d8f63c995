#pragma once

#include <QString>

namespace platform {

struct HttpUpdateResponse {
  long Status = 0;
  QString Text;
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
  // A PEM file trusted in addition to the system's store (tests only).
  QString ExtraCaFile;

  // Throws platform::Failure with the reason on any failure.
  HttpUpdateResponse Get(const QString& url) const;
};

}  // namespace platform
