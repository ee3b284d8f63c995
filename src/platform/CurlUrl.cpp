/*
 * Wraps one curl URL handle that Set parses into, Clear trims and Part reads back. A handle that
 * failed to be made turns Set into out-of-memory, Clear into nothing and Part into empty text.
 */
#include "platform/CurlUrl.h"

namespace platform {

CurlUrl::CurlUrl() : handle_(curl_url()) {}

CurlUrl::~CurlUrl() {
  if (handle_) curl_url_cleanup(handle_);
}

CURLUcode CurlUrl::Set(const QString& url, unsigned int flags) {
  if (!handle_) return CURLUE_OUT_OF_MEMORY;
  return curl_url_set(handle_, CURLUPART_URL, url.toUtf8().constData(), flags);
}

void CurlUrl::Clear(CURLUPart part) {
  // A null value removes that part from the held URL.
  if (handle_) curl_url_set(handle_, part, nullptr, 0);
}

QString CurlUrl::Part(CURLUPart part, unsigned int flags) const {
  char* text = nullptr;
  if (!handle_ || curl_url_get(handle_, part, &text, flags) != CURLUE_OK) return {};
  const QString result = QString::fromUtf8(text);
  // The text curl returns is freed with curl_free, after being copied into the QString.
  curl_free(text);
  return result;
}

}  // namespace platform
