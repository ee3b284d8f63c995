#include "platform/JsonIspReader.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>

#include <cstring>

#include "platform/Failure.h"

namespace platform {
namespace {

// Iterative: a deeply nested answer cannot exhaust the stack. Numbers as
// strings: a number reaches the caller exactly as the service wrote it. Stop
// when done: what follows the value is checked below, byte by byte, so that a
// NUL character cannot pass for the end of the text.
constexpr unsigned kParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;

bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

QString TextOf(const rapidjson::Value& member) {
  if (member.IsObject()) {
    throw Failure(QStringLiteral("Conversion from TJSONObject to string is not supported"));
  }
  if (member.IsArray()) throw Failure(QStringLiteral("Conversion from TJSONArray to string is not supported"));
  if (member.IsNull()) return QString();
  if (member.IsBool()) return member.GetBool() ? QStringLiteral("true") : QStringLiteral("false");
  return QString::fromUtf8(member.GetString(), qsizetype(member.GetStringLength()));
}

}  // namespace

std::optional<QString> ReadIspMember(const QString& response) {
  const QByteArray utf8 = response.toUtf8();
  const qsizetype start = utf8.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  const char* const text = utf8.constData() + start;
  const size_t size = size_t(utf8.size() - start);

  rapidjson::MemoryStream stream(text, size);
  rapidjson::Document json;
  json.ParseStream<kParseFlags>(stream);
  if (json.HasParseError()) return std::nullopt;
  size_t end = stream.Tell();
  if (json.IsObject() || json.IsArray()) {
    while (end < size && IsJsonBlank(text[end])) ++end;
  }
  if (end != size) return std::nullopt;

  if (!json.IsObject()) throw Failure(QStringLiteral("Invalid class typecast"));
  // Indexed, not a range-for: the library's iterator comparison is ambiguous
  // under C++20's rewritten operators.
  for (rapidjson::SizeType i = 0; i < json.MemberCount(); ++i) {
    const auto& member = json.MemberBegin()[i];
    if (member.name.GetStringLength() == 3 && std::memcmp(member.name.GetString(), "isp", 3) == 0) {
      return TextOf(member.value);
    }
  }
  throw Failure(QStringLiteral("Value 'isp' not found"));
}

}  // namespace platform
