/*
 * Checks platform::ReadIspMember against a table of response texts, each naming the text it must
 * return, std::nullopt when the response is not exactly one JSON value, or the Failure message it
 * must throw. The loop at the end runs every case and tells a return apart from a throw. The table
 * fixes the accepted surroundings: spaces, TAB, CR and LF on either side and one leading
 * byte-order mark. It also fixes how each kind of isp value turns into text and which shapes throw
 * instead of returning.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/Failure.h"
#include "platform/JsonIspReader.h"

using namespace Qt::StringLiterals;

namespace {

// One row of the table; the default empty failure marks a case that must return rather than throw.
struct IspCase {
  const char* name;
  QString response;
  std::optional<QString> text;  // nullopt: not exactly one JSON value
  QString failure = {};         // when set, the read fails with this message
};

// The base object for the cases about surroundings; isp sits between two other members, so the
// reader must pick it out by name and not by position.
const QString kObject = uR"({"ip":"203.0.113.7","isp":"Example Telecom","org":"Example"})"_s;
// Both messages are compared exactly with Failure::Message(), so their wording is part of the
// contract.
const QString kNotFound = u"Value 'isp' not found"_s;
const QString kTypecast = u"Invalid class typecast"_s;

TEST(JsonIspReader, ReadsTheIspMemberOfExactlyOneJsonObject) {
  // 100000 brackets opened and closed: the balanced form must reach the check on the top-level
  // type and fail with kTypecast. The unbalanced form must come back as std::nullopt.
  const QString deep = QString(100000, u'[') + QString(100000, u']');
  const IspCase cases[] = {
      {"member among others", kObject, u"Example Telecom"_s},
      {"blanks inside", u" {\r\n\t\"ip\" : \"x\" ,\n \"isp\" :\t\"Example Telecom\"\r\n}"_s,
       u"Example Telecom"_s},
      {"followed by CR LF", kObject + u"\r\n"_s, u"Example Telecom"_s},
      {"followed by blanks and TAB", kObject + u"  \t \n"_s, u"Example Telecom"_s},
      {"preceded by blanks, TAB, CR, LF", u" \t\r\n"_s + kObject, u"Example Telecom"_s},
      {"byte-order mark", u"\uFEFF"_s + kObject, u"Example Telecom"_s},
      {"byte-order mark and blanks", u"\uFEFF \r\n"_s + kObject, u"Example Telecom"_s},
      {"followed by another character", kObject + u"x"_s, std::nullopt},
      {"followed by a blank and a character", kObject + u"\r\n."_s, std::nullopt},
      {"followed by a second value", kObject + u"{}"_s, std::nullopt},
      {"followed by a NUL character", kObject + QChar(u'\0'), std::nullopt},
      {"followed by a form feed", kObject + u"\f"_s, std::nullopt},
      {"two byte-order marks", u"\uFEFF\uFEFF"_s + kObject, std::nullopt},
      {"empty string", uR"({"isp":""})"_s, u""_s},
      {"null", uR"({"isp":null})"_s, u""_s},
      {"integer kept as written", uR"({"isp":64512})"_s, u"64512"_s},
      {"number kept as written", uR"({"isp":-1.50e3})"_s, u"-1.50e3"_s},
      {"number beyond a double", uR"({"isp":1e400})"_s, u"1e400"_s},
      {"negative number beyond a double", uR"({"isp":-12.5E+400,"as":1})"_s, u"-12.5E+400"_s},
      {"number below a double's least", uR"({"isp":1e-400})"_s, u"1e-400"_s},
      {"integer of 400 digits", u"{\"isp\":"_s + QString(400, u'9') + u"}"_s, QString(400, u'9')},
      {"negative zero", uR"({"isp":-0})"_s, u"-0"_s},
      {"number text in a string", uR"({"isp":"1e400"})"_s, u"1e400"_s},
      {"true", uR"({"isp":true})"_s, u"true"_s},
      {"false", uR"({"isp":false})"_s, u"false"_s},
      {"escapes resolved", uR"({"isp":"Caf\u00e9 \"Net\"\\\/\t1\n\r\b\f"})"_s,
       u"Café \"Net\"\\/\t1\n\r\b\f"_s},
      {"surrogate pair escape", uR"({"isp":"\ud83d\ude00"})"_s, u"😀"_s},
      {"surrogate pair escape in capitals", uR"({"isp":"\uD83D\uDE00"})"_s, u"😀"_s},
      {"lone high surrogate escape", uR"({"isp":"a\ud800b"})"_s, u"a"_s + QChar(0xD800) + u"b"_s},
      {"lone low surrogate escape", uR"({"isp":"\uDC00"})"_s, QString(QChar(0xDC00))},
      {"surrogate escapes in the wrong order", uR"({"isp":"\udc00\ud800"})"_s,
       QString(QChar(0xDC00)) + QChar(0xD800)},
      {"lone surrogate after an escaped quote", uR"({"isp":"\"\ud800\""})"_s,
       u"\""_s + QChar(0xD800) + u"\""_s},
      {"lone surrogate in another member's name", uR"({"\ud800":1,"isp":"x"})"_s, u"x"_s},
      {"lone surrogate after isp in a name", uR"({"isp\ud800":"x"})"_s, {}, kNotFound},
      {"escaped name", uR"({"\u0069sp":"x"})"_s, u"x"_s},
      {"text outside ASCII", uR"({"isp":"Telefônica Brasil"})"_s, u"Telefônica Brasil"_s},
      {"two isp members: the first", uR"({"isp":"First","isp":"Second"})"_s, u"First"_s},
      {"missing", uR"({"ip":"203.0.113.7"})"_s, {}, kNotFound},
      {"empty object", u"{}"_s, {}, kNotFound},
      {"ISP only: names are case-sensitive", uR"({"ISP":"Example Telecom"})"_s, {}, kNotFound},
      {"only own members count", uR"({"as":{"isp":"Example Telecom"}})"_s, {}, kNotFound},
      {"isp object",
       uR"({"isp":{"name":"x"}})"_s,
       {},
       u"Conversion from TJSONObject to string is not supported"_s},
      {"isp array",
       uR"({"isp":["x"]})"_s,
       {},
       u"Conversion from TJSONArray to string is not supported"_s},
      {"top-level array", uR"([{"isp":"x"}])"_s, {}, kTypecast},
      {"top-level array and CR LF", u"[]\r\n"_s, {}, kTypecast},
      {"top-level string", uR"("Example Telecom")"_s, {}, kTypecast},
      {"top-level number", u"64512"_s, {}, kTypecast},
      {"top-level true", u"true"_s, {}, kTypecast},
      {"top-level null", u"null"_s, {}, kTypecast},
      {"string followed by a blank", uR"("Example Telecom" )"_s, std::nullopt},
      {"number followed by LF", u"64512\n"_s, std::nullopt},
      {"null followed by CR LF", u"null\r\n"_s, std::nullopt},
      {"empty text", u""_s, std::nullopt},
      {"blanks only", u" \r\n\t"_s, std::nullopt},
      {"HTML page", u"<!DOCTYPE html><html><body>Too many requests</body></html>"_s, std::nullopt},
      {"trailing comma", uR"({"isp":"x",})"_s, std::nullopt},
      {"single quotes", u"{'isp':'x'}"_s, std::nullopt},
      {"unterminated object", uR"({"isp":"x")"_s, std::nullopt},
      {"leading zero", uR"({"isp":012})"_s, std::nullopt},
      {"leading zero of a big number", uR"({"isp":01e400})"_s, std::nullopt},
      {"no digit after the point", uR"({"isp":1.})"_s, std::nullopt},
      {"no digit in the exponent", uR"({"isp":1e+})"_s, std::nullopt},
      {"minus alone", uR"({"isp":-})"_s, std::nullopt},
      {"plus sign", uR"({"isp":+1})"_s, std::nullopt},
      {"point first", uR"({"isp":.5})"_s, std::nullopt},
      {"two numbers run together", uR"({"isp":1-2})"_s, std::nullopt},
      {"unknown escape", uR"({"isp":"\x41"})"_s, std::nullopt},
      {"short \\u escape", uR"({"isp":"\ud80"})"_s, std::nullopt},
      {"\\u escape with a letter", uR"({"isp":"\ud8g0"})"_s, std::nullopt},
      {"unterminated string", uR"({"isp":"\ud800)"_s, std::nullopt},
      {"raw line break in a string", u"{\"isp\":\"a\nb\"}"_s, std::nullopt},
      {"deep nesting, unbalanced", QString(100000, u'['), std::nullopt},
      {"deep nesting, balanced", deep, {}, kTypecast},
  };
  // Each case either returns or throws, and each branch checks the half of the expectation that
  // applies to it.
  for (const IspCase& c : cases) {
    // Any failed check inside the loop is labelled with the case name, since all cases share one
    // test.
    SCOPED_TRACE(c.name);
    try {
      const std::optional<QString> text = platform::ReadIspMember(c.response);
      // A return where a failure was expected is reported with the message that should have been
      // thrown.
      EXPECT_TRUE(c.failure.isEmpty()) << "expected the failure " << c.failure.toStdString();
      // std::optional comparison also checks that a case expecting std::nullopt got no text at
      // all.
      EXPECT_EQ(text, c.text);
    } catch (const platform::Failure& failure) {
      // A case that expects text has an empty failure, so a throw there fails this comparison.
      EXPECT_EQ(failure.Message(), c.failure);
    }
  }
}

}  // namespace
