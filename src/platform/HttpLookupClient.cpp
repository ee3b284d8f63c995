#include "platform/HttpLookupClient.h"

#include <optional>

#include "platform/CurlHandle.h"
#include "platform/Failure.h"
#include "platform/TextDecoding.h"

namespace platform {

QString HttpLookupClient::Get(const QString& url) const {
  CurlRequest request;
  request.Url = url;
  if (!UserAgent.isEmpty()) request.UserAgent = UserAgent;
  request.ConnectTimeoutMs = ConnectTimeoutMs;
  request.ReadTimeoutMs = ReadTimeoutMs;
  if (TotalTimeoutMs > 0) request.Deadline = CurlDeadline::FromNow(TotalTimeoutMs);
  request.Resolve = Resolve;

  CurlHandle handle;
  const CurlOutcome outcome = handle.Perform(request);
  if (!outcome.Ok()) throw Failure(outcome.ErrorText);
  // Redirects are not followed: like any status outside 2xx they fail with
  // the status line exactly as the server sent it.
  if (outcome.Status < 200 || outcome.Status > 299)
    throw Failure(QString::fromLatin1(outcome.StatusLine));

  // The charset the answer declares, in its header or else inside an HTML
  // page; undeclared bytes are taken as ISO-8859-1.
  const QByteArray contentType = outcome.Header("Content-Type");
  std::optional<QString> charset = TextDecoding::CharsetFromContentType(contentType);
  if ((!charset || charset->isEmpty()) && TextDecoding::IsHtml(contentType))
    charset = TextDecoding::CharsetFromHtml(outcome.Body);
  return TextDecoding::DecodeLenient(outcome.Body, charset.value_or(QString()));
}

}  // namespace platform
