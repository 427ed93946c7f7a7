// SPDX-License-Identifier: GPL-3.0-or-later
// The go-to macro that other programs send: "1", six characters of target
// (normally a locator) and three characters looked for in the rotor names.
// Plain text rules, apart from the bus, so that they can be tested and fuzzed
// on their own. Texts are UTF-8; a character is one code point.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zrk {

constexpr size_t kMacroLength = 10;

struct Macro {
    std::string target;    // for the entry box, upper-cased
    std::string fragment;  // looked for in the upper-cased slot names, upper-cased
};

// The first line of an execute text: everything before the first carriage
// return or line feed.
std::string_view FirstLine(std::string_view text);

// A first line of exactly ten characters beginning with "1" is a macro;
// anything else is an unknown macro and gives nothing.
std::optional<Macro> ParseMacro(std::string_view firstLine);

// Whether the fragment occurs anywhere in the upper-cased name.
bool NameHoldsFragment(std::string_view name, std::string_view upperFragment);

}  // namespace zrk
