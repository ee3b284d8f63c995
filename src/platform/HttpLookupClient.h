#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// A small HTTP/1.1 GET client for the address and provider lookups. Only a
// final 2xx answer yields text; any other status (redirects included, which
// are not followed) fails with the status line as received. One curl handle
// per Get(); nothing survives between calls.
class HttpLookupClient {
 public:
  // Bound on establishing the connection; 0 leaves only the system's own.
  int ConnectTimeoutMs = 0;
  // Bound on each single wait for more data; 0 sets none.
  int ReadTimeoutMs = 0;
  // Bound on the whole request; 0 sets none.
  int TotalTimeoutMs = 0;
  // Addresses for host names in place of the system's resolver (tests); see CurlRequest.
  QStringList Resolve;
  // Empty: the client's own default, which names the program and its version.
  QString UserAgent;

  // Returns the body decoded by its declared charset (Content-Type, else a
  // charset declared in an HTML page, else ISO-8859-1). Throws
  // platform::Failure with the reason on any failure.
  QString Get(const QString& url) const;
};

}  // namespace platform
