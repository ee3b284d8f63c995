#include "platform/BodyInflater.h"

#include <zlib.h>

namespace platform {

struct BodyInflater::Stream {
  z_stream Z{};
  bool Initialised = false;
  QByteArray Head;  // deflate only: the first bytes, kept until its format is known

  ~Stream() {
    if (Initialised) inflateEnd(&Z);
  }
};

namespace {

// "deflate" is meant to be zlib's format, but some servers send the raw
// stream: a zlib header is two bytes whose value is a multiple of 31 and
// whose method is 8.
bool HasZlibHeader(const QByteArray& head) {
  const auto first = static_cast<unsigned char>(head[0]);
  const auto second = static_cast<unsigned char>(head[1]);
  return (first & 0x0F) == 8 && (first * 256 + second) % 31 == 0;
}

}  // namespace

std::unique_ptr<BodyInflater> BodyInflater::ForContentEncoding(const QByteArray& coding) {
  const QByteArray name = coding.trimmed().toLower();
  if (name != "gzip" && name != "x-gzip" && name != "deflate") return nullptr;
  return std::unique_ptr<BodyInflater>(new BodyInflater(name != "deflate"));
}

BodyInflater::BodyInflater(bool gzip) : stream_(std::make_unique<Stream>()), gzip_(gzip) {}

BodyInflater::~BodyInflater() = default;

bool BodyInflater::Restart(int windowBits) {
  stream_->Initialised = inflateInit2(&stream_->Z, windowBits) == Z_OK;
  if (!stream_->Initialised)
    errorText_ = QStringLiteral("Error while setting up content unencoding");
  return stream_->Initialised;
}

BodyInflater::Result BodyInflater::Feed(const char* data, std::size_t size, QByteArray& out,
                                        std::size_t maxBytes) {
  // Bytes after the end of the packed stream are ignored.
  if (finished_) return Result::Ok;
  QByteArray input = QByteArray::fromRawData(data, static_cast<qsizetype>(size));
  if (!started_) {
    Stream& s = *stream_;
    if (!gzip_) {
      s.Head.append(data, static_cast<qsizetype>(size));
      if (s.Head.size() < 2) return Result::Ok;
      input = s.Head;
    }
    // 15 + 16: gzip's wrapper; 15: zlib's; -15: no wrapper.
    if (!Restart(gzip_ ? 15 + 16 : HasZlibHeader(input) ? 15 : -15)) return Result::Corrupt;
    started_ = true;
  }

  z_stream& z = stream_->Z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
  z.avail_in = static_cast<uInt>(input.size());
  char buffer[16384];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int status = inflate(&z, Z_NO_FLUSH);
    const auto produced = static_cast<qsizetype>(sizeof buffer - z.avail_out);
    if (static_cast<std::size_t>(out.size() + produced) > maxBytes) return Result::TooLarge;
    out.append(buffer, produced);
    if (status == Z_STREAM_END) {
      finished_ = true;
      return Result::Ok;
    }
    if (status == Z_BUF_ERROR || (status == Z_OK && z.avail_in == 0 && z.avail_out != 0))
      return Result::Ok;  // all taken; more input is needed
    if (status != Z_OK) {
      errorText_ = QStringLiteral("Error while processing content unencoding: %1")
                       .arg(z.msg ? QString::fromLatin1(z.msg) : QStringLiteral("invalid data"));
      return Result::Corrupt;
    }
  }
}

}  // namespace platform
