// SPDX-License-Identifier: GPL-3.0-or-later
// The one syntax for every whole number the operator types (entry box,
// settings dialog) or that arrives from another program: leading blanks, an
// optional sign, then decimal digits or "$" and hexadecimal digits, and
// nothing after them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zrk {

// The number, or nothing when the text does not follow the syntax. A number
// too large for 64 bits is not a number either.
std::optional<int64_t> ParseTypedNumber(std::string_view text);

}  // namespace zrk
