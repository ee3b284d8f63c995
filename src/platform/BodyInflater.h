#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

namespace platform {

// Unpacks a gzip or deflate body piece by piece as it arrives (zlib), so
// that a cap on the body counts the unpacked bytes and a small packed body
// cannot grow past it in memory.
class BodyInflater {
 public:
  enum class Result { Ok, TooLarge, Corrupt };

  // An inflater for a Content-Encoding value ("gzip", "x-gzip", "deflate";
  // any letter case), or none for any other coding, which is read as it came.
  static std::unique_ptr<BodyInflater> ForContentEncoding(const QByteArray& coding);
  ~BodyInflater();
  BodyInflater(const BodyInflater&) = delete;
  BodyInflater& operator=(const BodyInflater&) = delete;

  // Appends what `size` more packed bytes unpack to onto `out`. TooLarge when
  // `out` would pass `maxBytes`; Corrupt when the bytes are not valid, and
  // ErrorText() says why.
  Result Feed(const char* data, std::size_t size, QByteArray& out, std::size_t maxBytes);
  QString ErrorText() const { return errorText_; }

 private:
  struct Stream;
  explicit BodyInflater(bool gzip);
  bool Restart(int windowBits);

  std::unique_ptr<Stream> stream_;
  bool gzip_;
  bool started_ = false;   // some packed input has been taken
  bool finished_ = false;  // the packed stream ended
  QString errorText_;
};

}  // namespace platform
