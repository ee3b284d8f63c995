#include "platform/CurlHandle.h"

#include <chrono>
#include <memory>

#include "platform/BodyInflater.h"
#include "platform/CurlUrl.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The state the callbacks share during one Perform().
struct Transfer {
  const CurlRequest& Request;
  CurlOutcome& Outcome;
  CurlPhase Phase = CurlPhase::ConnectSend;
  bool Connected = false;      // the connection is up; the request goes out next
  bool Informational = false;  // the header block being read is a 1xx one
  Clock::time_point LastActivity = Clock::now();
  int TimedOutAfterMs = 0;                   // set when a bound of ours ended the transfer
  std::unique_ptr<BodyInflater> Inflater{};  // the answer's body is packed
  QString BodyErrorText{};                   // set when its packed bytes are not valid
};

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

int OnConnected(void* user, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->Connected = true;
  transfer->LastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// curl reports the request's header block once it is on the wire; from then
// on every wait is a wait for the answer. A proxy's CONNECT goes out before
// the connection is up and is still part of connecting.
int OnDebug(CURL*, curl_infotype type, char*, size_t, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (type == CURLINFO_HEADER_OUT && transfer->Connected) {
    transfer->Phase = CurlPhase::Headers;
    transfer->LastActivity = Clock::now();
  }
  return 0;
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  CurlOutcome& outcome = transfer->Outcome;
  const size_t length = size * count;
  transfer->LastActivity = Clock::now();
  QByteArray line(data, static_cast<qsizetype>(length));
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);

  if (line.startsWith("HTTP/")) {
    // A new answer begins (after a 1xx, or a round of authentication): only
    // the last one counts.
    outcome.StatusLine = line;
    outcome.Headers.clear();
    outcome.Body.clear();
    const qsizetype space = line.indexOf(' ');
    const int status = space < 0 ? 0 : line.mid(space + 1, 3).toInt();
    transfer->Informational = status >= 100 && status < 200;
    transfer->Phase = CurlPhase::Headers;
    transfer->Inflater.reset();
  } else if (line.isEmpty()) {
    if (!transfer->Informational) {
      transfer->Phase = CurlPhase::Body;
      if (transfer->Request.UnpackGzip)
        transfer->Inflater = BodyInflater::ForContentEncoding(outcome.Header("Content-Encoding"));
    }
  } else if ((line.startsWith(' ') || line.startsWith('\t')) && !outcome.Headers.empty()) {
    outcome.Headers.back().second += ' ' + line.trimmed();  // folded continuation
  } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
    outcome.Headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
  }
  return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer->LastActivity = Clock::now();
  CurlOutcome& outcome = transfer->Outcome;
  // Returning less than `length` ends the transfer with a write error.
  if (transfer->Inflater) {
    switch (transfer->Inflater->Feed(data, length, outcome.Body, CurlOutcome::kMaxBodyBytes)) {
      case BodyInflater::Result::Ok:
        return length;
      case BodyInflater::Result::TooLarge:
        outcome.BodyTooLarge = true;
        return 0;
      case BodyInflater::Result::Corrupt:
        transfer->BodyErrorText = transfer->Inflater->ErrorText();
        return 0;
    }
  }
  if (static_cast<size_t>(outcome.Body.size()) + length > CurlOutcome::kMaxBodyBytes) {
    outcome.BodyTooLarge = true;
    return 0;
  }
  outcome.Body.append(data, static_cast<qsizetype>(length));
  return length;
}

// Our own bounds measure the time since the last byte moved, not curl's
// low-speed average. curl calls this at least about once a second.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  const CurlRequest& request = transfer->Request;
  int bound = 0;
  if (transfer->Phase != CurlPhase::ConnectSend)
    bound = request.ReadTimeoutMs;
  else if (transfer->Connected)
    bound = request.SendTimeoutMs;
  if (bound > 0 && ElapsedMs(transfer->LastActivity) > bound) {
    transfer->TimedOutAfterMs = bound;
    return 1;
  }
  return 0;
}

CurlOutcome Failed(CURLcode code, const QString& text) {
  CurlOutcome outcome;
  outcome.Code = code;
  outcome.ErrorText = text;
  return outcome;
}

// The resolve list curl reads during one transfer.
class SList {
 public:
  explicit SList(const QStringList& items) {
    for (const QString& item : items) list_ = curl_slist_append(list_, item.toUtf8().constData());
  }
  ~SList() { curl_slist_free_all(list_); }
  SList(const SList&) = delete;
  SList& operator=(const SList&) = delete;
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// curl counts its time-out in whole milliseconds from a moment of its own, so
// it may end the transfer a little before our clock reaches the deadline.
constexpr long kDeadlineSlackMs = 50;

// Milliseconds left before the request's deadline; 0 once it has passed.
long LeftMs(const CurlDeadline& deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline.At - Clock::now()).count();
  return left > 0 ? static_cast<long>(left) : 0;
}

QString PassedDeadlineText(const CurlDeadline& deadline) {
  return QStringLiteral("The request took longer than %1 milliseconds in all")
      .arg(deadline.TotalMs);
}

// Sets every option of one request on `h`; the callbacks report into `transfer`.
void SetUp(CURL* h, const QByteArray& url, Transfer& transfer, char* errorText, long ipResolve,
           curl_slist* resolve) {
  const CurlRequest& request = transfer.Request;
  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  curl_easy_setopt(h, CURLOPT_IPRESOLVE, ipResolve);
  curl_easy_setopt(h, CURLOPT_RESOLVE, resolve);
  // The whole transfer, 1xx answers and slow drips included, ends by the deadline.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.Deadline ? LeftMs(*request.Deadline) : 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_USERAGENT, request.UserAgent.toUtf8().constData());
  if (request.ConnectTimeoutMs > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.ConnectTimeoutMs));

  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // TLS 1.2 at the least, on every TLS library: GnuTLS would still agree to 1.0 and 1.1.
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // CAINFO replaces the bundle only; the system's certificate folder stays in use.
  if (!request.ExtraCaFile.isEmpty())
    curl_easy_setopt(h, CURLOPT_CAINFO, request.ExtraCaFile.toLocal8Bit().constData());

  // An empty proxy name keeps curl from reading the desktop's setting.
  if (!request.UseDesktopProxy) curl_easy_setopt(h, CURLOPT_PROXY, "");
  // No Accept-Encoding is sent and curl unpacks nothing itself: OnBody does,
  // for the codings it knows, and reads any other as it came.
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  if (request.AuthMethods != 0) {
    curl_easy_setopt(h, CURLOPT_USERNAME, request.UserName.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.Password.constData());
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, request.AuthMethods);
  }

  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, OnConnected);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);  // needed for the debug callback only
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, OnDebug);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
}

// Reads what the transfer on `h` came to. A failure is named by our own
// reason when there is one (a bound of ours, a body too large or not valid),
// else by curl's text.
void ReadOutcome(CURL* h, CURLcode code, const Transfer& transfer, const char* errorText) {
  CurlOutcome& outcome = transfer.Outcome;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.Status);
  // The handle must not keep pointers into the caller's frame.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  if (code == CURLE_OK) return;

  outcome.FailedIn = transfer.Phase;
  if (outcome.BodyTooLarge) {
    outcome.Code = CURLE_FILESIZE_EXCEEDED;
    outcome.ErrorText =
        QStringLiteral("The answer's body is larger than %1 bytes").arg(CurlOutcome::kMaxBodyBytes);
  } else if (!transfer.BodyErrorText.isEmpty()) {
    outcome.Code = CURLE_BAD_CONTENT_ENCODING;
    outcome.ErrorText = transfer.BodyErrorText;
  } else if (code == CURLE_OPERATION_TIMEDOUT && transfer.Request.Deadline &&
             LeftMs(*transfer.Request.Deadline) <= kDeadlineSlackMs) {
    outcome.Code = code;
    outcome.ErrorText = PassedDeadlineText(*transfer.Request.Deadline);
  } else if (transfer.TimedOutAfterMs > 0) {
    outcome.Code = CURLE_OPERATION_TIMEDOUT;
    outcome.ErrorText =
        transfer.Phase == CurlPhase::ConnectSend
            ? QStringLiteral("Sending the request timed out after %1 milliseconds")
                  .arg(transfer.TimedOutAfterMs)
            : QStringLiteral("No data received for %1 milliseconds").arg(transfer.TimedOutAfterMs);
  } else {
    outcome.Code = code;
    outcome.ErrorText = errorText[0] ? QString::fromUtf8(errorText).trimmed()
                                     : QString::fromUtf8(curl_easy_strerror(code));
  }
}

}  // namespace

QByteArray CurlOutcome::Header(const QByteArray& name) const {
  for (const auto& [key, value] : Headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

CurlHandle::CurlHandle() : handle_(curl_easy_init()) {}

CurlHandle::~CurlHandle() {
  if (handle_) curl_easy_cleanup(handle_);
}

CurlOutcome CurlHandle::Perform(const CurlRequest& request) {
  if (!handle_)
    return Failed(CURLE_FAILED_INIT, QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)));
  // User information in the URL is never sent: credentials go only where the
  // caller offers them on purpose.
  CurlUrl target;
  if (const CURLUcode code = target.Set(request.Url, CURLU_NON_SUPPORT_SCHEME))
    return Failed(CURLE_URL_MALFORMAT, QString::fromUtf8(curl_url_strerror(code)));
  target.Clear(CURLUPART_USER);
  target.Clear(CURLUPART_PASSWORD);
  target.Clear(CURLUPART_OPTIONS);
  const QByteArray url = target.Text().toUtf8();

  // An IPv6 literal has no IPv4 address to prefer.
  if (target.Part(CURLUPART_HOST).startsWith(u'['))
    return PerformOnce(url, request, CURL_IPRESOLVE_WHATEVER);
  CurlOutcome outcome = PerformOnce(url, request, CURL_IPRESOLVE_V4);
  if (outcome.Code == CURLE_COULDNT_RESOLVE_HOST || outcome.Code == CURLE_COULDNT_RESOLVE_PROXY)
    outcome = PerformOnce(url, request, CURL_IPRESOLVE_WHATEVER);  // a name with no IPv4 address
  return outcome;
}

CurlOutcome CurlHandle::PerformOnce(const QByteArray& url, const CurlRequest& request,
                                    long ipResolve) {
  // Checked here too: curl takes a time-out of 0 for none.
  if (request.Deadline && LeftMs(*request.Deadline) == 0)
    return Failed(CURLE_OPERATION_TIMEDOUT, PassedDeadlineText(*request.Deadline));
  CurlOutcome outcome;
  Transfer transfer{request, outcome};
  char errorText[CURL_ERROR_SIZE] = {};
  const SList resolve(request.Resolve);
  SetUp(handle_, url, transfer, errorText, ipResolve, resolve.get());
  ReadOutcome(handle_, curl_easy_perform(handle_), transfer, errorText);
  // The list dies with this call.
  curl_easy_setopt(handle_, CURLOPT_RESOLVE, nullptr);
  return outcome;
}

}  // namespace platform
