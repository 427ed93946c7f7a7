// SPDX-License-Identifier: GPL-3.0-or-later
// Text helpers for the byte strings of files, settings and protocols. They
// know only ASCII: every byte from 0x80 up is a character of its own that no
// helper changes or treats as a blank.
#pragma once

#include <string>
#include <string_view>

namespace zrk {

// Spaces and tabs: the blanks between the words of a line.
inline constexpr std::string_view kSpaceAndTab = " \t";
// Every ASCII white-space character.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

constexpr bool IsWhiteSpace(char ch) { return kWhiteSpace.find(ch) != std::string_view::npos; }

// The text with the letters "a" to "z" in upper case; nothing else changes.
std::string UpperCase(std::string_view text);

// Equal when upper and lower case of "a" to "z" are taken as the same.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The text without the characters of `blanks` at its start and its end.
std::string_view Trim(std::string_view text, std::string_view blanks = kWhiteSpace);
// The text without the characters of `blanks` at its end.
std::string_view TrimEnd(std::string_view text, std::string_view blanks = kWhiteSpace);

}  // namespace zrk
