// SPDX-License-Identifier: GPL-3.0-or-later
// Every syntax a number is read in, from the operator or from another
// program, one function each, named for who writes it. They differ on
// purpose (a tracker writes "123,5", a GS-232 client "045", a logger
// "123.000000", a browser "-0.5e1") and each takes exactly what its writers
// send; tests/platform/NumberGrammarsTest.cpp holds them side by side. None
// follows the C locale: the program runs in the operator's, and the bytes
// come from elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zrk {

// The typed number, the one syntax for every whole number the operator types
// (entry box, settings dialog) and the settings file holds: leading spaces,
// an optional sign, then decimal digits or "$" and hexadecimal digits, and
// nothing after them. A number too large for 64 bits is not a number either.
std::optional<int64_t> ParseTypedNumber(std::string_view text);

// A real number as Hamlib's clients write an argument: decimal point or
// decimal comma (the first comma is the point: a tracker formats with its
// own locale), an optional sign and exponent, nothing else in the token,
// which is shorter than 64 bytes. Infinity and NaN are refused.
std::optional<double> ParseRotctlReal(std::string_view token);

// A whole number as Hamlib's clients write an argument: an optional sign and
// decimal digits, within an int.
std::optional<int> ParseRotctlInteger(std::string_view token);

// One to three decimal digits, as a GS-232 reads a number: no sign, no blank.
std::optional<int> ParseGs232Digits(std::string_view text);

// A decimal number as Easycomm II trackers write one: an optional sign,
// digits, one decimal point or comma and more digits; nothing else, and
// shorter than 32 bytes.
std::optional<double> ParseEasycommDecimal(std::string_view text);

// The loose number of the loggers' datagrams: leading white space, an
// optional sign, digits with a decimal point or a decimal comma, and
// anything after the number ignored ("123.000000.2" is 123). Nothing when
// there is no digit, when the whole part has more than six digits (no
// bearing has), or when an exponent follows (1e2 is not read as 1).
std::optional<double> ParseLooseNumber(std::string_view text);

// A JSON number: an optional minus, digits without a leading zero, an
// optional fraction and exponent; nothing around it. A number too large for
// a double is refused.
std::optional<double> ParseJsonNumber(std::string_view text);

}  // namespace zrk
