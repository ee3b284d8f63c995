#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

// Where a request stood when it failed.
enum class CurlPhase {
  ConnectSend,  // resolving, connecting, TLS handshake, sending the request
  Headers,      // waiting for or reading the status line and headers
  Body,         // reading the body of the final answer
};

// When a whole request (every attempt and redirection of it) must have ended.
struct CurlDeadline {
  std::chrono::steady_clock::time_point At;
  int TotalMs = 0;  // the budget it was set from, for the failure's text

  static CurlDeadline FromNow(int totalMs) {
    return {std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs), totalMs};
  }
};

struct CurlRequest {
  QString Url;  // user information in it is never sent; see UserName
  QString UserAgent = QStringLiteral("Ardelio/1.0");
  // Trusted in addition to the system's store (tests give their own authority).
  QString ExtraCaFile;
  int ConnectTimeoutMs = 0;              // 0: no bound of our own
  int SendTimeoutMs = 0;                 // connected until the request is out; 0: none
  int ReadTimeoutMs = 0;                 // each single wait for more of the answer; 0: none
  std::optional<CurlDeadline> Deadline;  // none: only the bounds above
  // Unpack a body sent with the Content-Encoding gzip (or deflate) without
  // asking for one; any other coding is read as it came.
  bool UnpackGzip = false;
  // Follow the desktop's proxy setting (http_proxy, https_proxy, no_proxy and
  // their upper-case forms, as curl reads them); otherwise go direct.
  bool UseDesktopProxy = false;
  // Offered only when AuthMethods (CURLAUTH_*) is set; bytes as they are sent.
  QByteArray UserName;
  QByteArray Password;
  unsigned long AuthMethods = 0;
  // Addresses for host names in curl's resolve-list form ("host:port:addr,addr"),
  // in place of the system's resolver (tests).
  QStringList Resolve;
};

// What one request came to. Failures are values: Code other than CURLE_OK.
struct CurlOutcome {
  static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

  CURLcode Code = CURLE_OK;
  QString ErrorText;  // curl's own text (its error buffer, else its code's)
  CurlPhase FailedIn = CurlPhase::ConnectSend;
  bool BodyTooLarge = false;  // the body, once unpacked, went past kMaxBodyBytes

  long Status = 0;
  QByteArray StatusLine;  // first line of the final answer, without its CRLF
  std::vector<std::pair<QByteArray, QByteArray>> Headers;  // of the final answer
  QByteArray Body;

  bool Ok() const { return Code == CURLE_OK; }
  // The first header of that name (any letter case), or a null array.
  QByteArray Header(const QByteArray& name) const;
  QByteArray Location() const { return Header("Location"); }
};

// One curl easy handle, made and released with this object. Perform() runs a
// GET over HTTP/1.1 without following redirects and never throws. It connects
// over IPv4 whenever the host name has an IPv4 address, and over what the name
// has otherwise: the program exists for the public IPv4 address, and an echo
// service or a provider reached over IPv6 would see another one.
class CurlHandle {
 public:
  CurlHandle();
  ~CurlHandle();
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CurlOutcome Perform(const CurlRequest& request);

 private:
  CurlOutcome PerformOnce(const QByteArray& url, const CurlRequest& request, long ipResolve);

  CURL* handle_;
};

}  // namespace platform
