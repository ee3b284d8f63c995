#pragma once

#include <QString>

#include <optional>

namespace platform {

// Reads the member "isp" of the IP-information service's JSON answer.
//
// nullopt when `response` is not exactly one JSON value: a UTF-8 byte-order
// mark and blanks, TAB, CR and LF may precede the value, and only they may
// follow an object or an array; nothing may follow a string, a number, true,
// false or null.
//
// Otherwise the text of the object's first own member named exactly "isp": a
// string with its escapes resolved (a \u escape gives the UTF-16 code unit it
// names, so an escaped lone surrogate stays), a number as written (of any
// size), "true", "false", or the empty text for null. Throws platform::Failure
// when the value is not an object ("Invalid class typecast"), when "isp" is
// missing ("Value 'isp' not found") and when it holds an object or an array
// ("Conversion from TJSONObject to string is not supported", TJSONArray for an
// array).
std::optional<QString> ReadIspMember(const QString& response);

}  // namespace platform
