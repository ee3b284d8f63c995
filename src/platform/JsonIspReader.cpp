#include "platform/JsonIspReader.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/Failure.h"

// RapidJSON checks the syntax, but two things that JSON allows it refuses:
// numbers beyond a double's range (1e400) and \u escapes of UTF-16 surrogates
// that do not pair ("\ud800"). So it reads a copy of the answer in which each
// number and each surrogate escape stands in a form of the same length that it
// takes. Offsets hold in both texts, and the member's text is then taken from
// the answer's own characters.
namespace platform {
namespace {

// Iterative: a deeply nested answer cannot exhaust the stack. Stop when done:
// what follows the value is checked below, byte by byte, so that a NUL
// character cannot pass for the end of the text.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag;

bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The characters a JSON number is made of.
bool IsNumberCharacter(char c) {
  return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the four hex digits at the start of `hex`, or -1.
int Hex4(std::string_view hex) {
  if (hex.size() < 4) return -1;
  int unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexValue(hex[size_t(i)]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Whether `run` is exactly one number by JSON's grammar:
// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool IsJsonNumber(std::string_view run) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t from = i;
    while (i < run.size() && IsDigit(run[i])) ++i;
    return i > from;
  };
  if (i < run.size() && run[i] == '-') ++i;
  if (i < run.size() && run[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < run.size() && run[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < run.size() && (run[i] == 'e' || run[i] == 'E')) {
    ++i;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == run.size();
}

// A small number of `length` characters: 0, -0, 0.0, 0.00, ...
std::string SmallNumber(size_t length) {
  if (length == 1) return "0";
  if (length == 2) return "-0";
  return "0." + std::string(length - 2, '0');
}

// The answer as RapidJSON gets to read it: every run of number characters
// outside strings that is one JSON number becomes a small number of the same
// length, and every \u escape of a surrogate becomes \uFFFD. Anything that is
// not valid JSON stays as it is, for RapidJSON to refuse.
std::string AcceptedCopy(std::string_view answer) {
  std::string copy(answer);
  bool inString = false;
  for (size_t i = 0; i < answer.size();) {
    const char c = answer[i];
    if (inString) {
      if (c == '"') {
        inString = false;
      } else if (c == '\\') {
        if (i + 1 < answer.size() && answer[i + 1] == 'u') {
          const int unit = Hex4(answer.substr(i + 2));
          if (unit >= 0xD800 && unit <= 0xDFFF) copy.replace(i + 2, 4, "FFFD");
        }
        ++i;  // the escaped character never ends the string
      }
      ++i;
    } else if (c == '"') {
      inString = true;
      ++i;
    } else if (c == '-' || IsDigit(c)) {
      size_t end = i;
      while (end < answer.size() && IsNumberCharacter(answer[end])) ++end;
      if (IsJsonNumber(answer.substr(i, end - i))) copy.replace(i, end - i, SmallNumber(end - i));
      i = end;
    } else {
      ++i;
    }
  }
  return copy;
}

// Follows the parse for what the read needs: the kind of the answer's value,
// and where the value of its first own member named "isp" lies.
class IspMemberFinder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, IspMemberFinder> {
 public:
  enum class Kind { None, Scalar, Object, Array };

  explicit IspMemberFinder(const rapidjson::MemoryStream& stream) : stream_(stream) {}

  // null, true, false, a number or a string.
  bool Default() { return Value(Kind::Scalar); }
  bool StartObject() { return Open(Kind::Object); }
  bool StartArray() { return Open(Kind::Array); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }
  bool Key(const char* name, rapidjson::SizeType length, bool) {
    if (depth_ == 1 && member == Kind::None && length == 3 && std::memcmp(name, "isp", 3) == 0) {
      awaiting_ = true;
      nameEnd = stream_.Tell();
    }
    return true;
  }

  Kind top = Kind::None;
  Kind member = Kind::None;
  size_t nameEnd = 0;   // just after the member's name
  size_t valueEnd = 0;  // just after the member's value

 private:
  bool Value(Kind kind) {
    if (depth_ == 0) top = kind;
    if (awaiting_) {
      awaiting_ = false;
      member = kind;
      valueEnd = stream_.Tell();
    }
    return true;
  }
  bool Open(Kind kind) {
    Value(kind);
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  const rapidjson::MemoryStream& stream_;
  size_t depth_ = 0;
  bool awaiting_ = false;
};

// The contents of a JSON string with its escapes resolved. A \u escape gives
// the UTF-16 code unit it names, so a pair gives its character and a lone
// surrogate stays.
QString Unescaped(std::string_view contents) {
  QString text;
  size_t plain = 0;
  for (size_t i = 0; i < contents.size(); ++i) {
    if (contents[i] != '\\') continue;
    text += QString::fromUtf8(contents.data() + plain, qsizetype(i - plain));
    const char escaped = contents[i + 1];
    switch (escaped) {
      case 'u':
        text += QChar(char16_t(Hex4(contents.substr(i + 2))));
        i += 4;
        break;
      case 'b':
        text += u'\b';
        break;
      case 'f':
        text += u'\f';
        break;
      case 'n':
        text += u'\n';
        break;
      case 'r':
        text += u'\r';
        break;
      case 't':
        text += u'\t';
        break;
      default:  // " \ /
        text += QLatin1Char(escaped);
    }
    ++i;
    plain = i + 1;
  }
  return text + QString::fromUtf8(contents.data() + plain, qsizetype(contents.size() - plain));
}

// The text of a scalar value, written as `token` in the answer.
QString TextOf(std::string_view token) {
  if (token.front() == '"') return Unescaped(token.substr(1, token.size() - 2));
  if (token == "null") return QString();
  return QString::fromLatin1(token.data(), qsizetype(token.size()));  // a number, true, false
}

}  // namespace

std::optional<QString> ReadIspMember(const QString& response) {
  const QByteArray utf8 = response.toUtf8();
  const qsizetype start = utf8.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  const std::string_view answer(utf8.constData() + start, size_t(utf8.size() - start));
  const std::string accepted = AcceptedCopy(answer);

  rapidjson::MemoryStream stream(accepted.data(), accepted.size());
  IspMemberFinder finder(stream);
  rapidjson::Reader reader;
  reader.Parse<kParseFlags>(stream, finder);
  if (reader.HasParseError()) return std::nullopt;
  size_t end = stream.Tell();
  if (finder.top == IspMemberFinder::Kind::Object || finder.top == IspMemberFinder::Kind::Array) {
    while (end < answer.size() && IsJsonBlank(answer[end])) ++end;
  }
  if (end != answer.size()) return std::nullopt;

  if (finder.top != IspMemberFinder::Kind::Object) {
    throw Failure(QStringLiteral("Invalid class typecast"));
  }
  switch (finder.member) {
    case IspMemberFinder::Kind::None:
      throw Failure(QStringLiteral("Value 'isp' not found"));
    case IspMemberFinder::Kind::Object:
      throw Failure(QStringLiteral("Conversion from TJSONObject to string is not supported"));
    case IspMemberFinder::Kind::Array:
      throw Failure(QStringLiteral("Conversion from TJSONArray to string is not supported"));
    case IspMemberFinder::Kind::Scalar:
      break;
  }
  // The value follows its name, blanks and the colon.
  size_t begin = finder.nameEnd;
  while (IsJsonBlank(answer[begin])) ++begin;
  ++begin;
  while (IsJsonBlank(answer[begin])) ++begin;
  return TextOf(answer.substr(begin, finder.valueEnd - begin));
}

}  // namespace platform
