#pragma once

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace platform {

// Where a request stood when it failed.
enum class CurlPhase {
  ConnectSend,  // resolving, connecting, TLS handshake, sending the request
  Headers,      // waiting for or reading the status line and headers
  Body,         // reading the body of the final answer
};

struct CurlRequest {
  QString Url;  // user information in it is never sent; see UserName
  QString UserAgent = QStringLiteral("Ardelio/1.0");
  // Trusted in addition to the system's store (tests give their own authority).
  QString ExtraCaFile;
  int ConnectTimeoutMs = 0;  // 0: no bound of our own
  int SendTimeoutMs = 0;     // connected until the request is out; 0: none
  int ReadTimeoutMs = 0;     // each single wait for more of the answer; 0: none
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
// GET over HTTP/1.1 without following redirects and never throws.
class CurlHandle {
 public:
  CurlHandle();
  ~CurlHandle();
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CurlOutcome Perform(const CurlRequest& request);

 private:
  CURL* handle_;
};

}  // namespace platform
