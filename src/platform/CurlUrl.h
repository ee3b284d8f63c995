#pragma once

#include <QString>

#include <curl/curl.h>

namespace platform {

// One curl URL handle (the parser curl itself uses), made and released with
// this object.
class CurlUrl {
 public:
  CurlUrl();
  ~CurlUrl();
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;

  // Parses an absolute URL; once one is held, a relative reference is
  // resolved against it.
  CURLUcode Set(const QString& url, unsigned int flags = 0);
  void Clear(CURLUPart part);
  // The part as text; empty when the URL has none.
  QString Part(CURLUPart part, unsigned int flags = 0) const;
  QString Text() const { return Part(CURLUPART_URL); }

 private:
  CURLU* handle_;
};

}  // namespace platform
