// SPDX-License-Identifier: GPL-3.0-or-later
// Text helpers for the byte strings of files, settings and protocols. They
// know only ASCII: every byte from 0x80 up is a character of its own that no
// helper changes or treats as a blank; only the UTF-8 helpers at the end know
// more.
#pragma once

#include <string>
#include <string_view>

namespace zrk {

// Spaces and tabs: the blanks between the words of a line.
inline constexpr std::string_view kSpaceAndTab = " \t";
// Every ASCII white-space character.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

constexpr bool IsWhiteSpace(char ch) { return kWhiteSpace.find(ch) != std::string_view::npos; }
constexpr bool IsSpaceOrTab(char ch) { return ch == ' ' || ch == '\t'; }
constexpr bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
constexpr bool IsLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
// The printable ASCII characters that are neither letters, digits nor blanks.
constexpr bool IsPunctuation(char ch) {
    return (ch >= '!' && ch <= '/') || (ch >= ':' && ch <= '@') || (ch >= '[' && ch <= '`') || (ch >= '{' && ch <= '~');
}
// The value of a hexadecimal digit (either case), -1 for any other character.
constexpr int HexDigitValue(char ch) {
    if (IsDigit(ch)) return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// The letters "a" to "z" in upper case, "A" to "Z" in lower case; every
// other character as it is.
constexpr char UpperCase(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }
constexpr char LowerCase(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// The text with the letters "a" to "z" in upper case; nothing else changes.
std::string UpperCase(std::string_view text);
// The text with the letters "A" to "Z" in lower case; nothing else changes.
std::string LowerCase(std::string_view text);

// Equal when upper and lower case of "a" to "z" are taken as the same.
bool EqualsNoCase(std::string_view a, std::string_view b);
// Whether `text` begins with `prefix`, upper and lower case alike.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// The text without the characters of `blanks` at its start and its end.
std::string_view Trim(std::string_view text, std::string_view blanks = kWhiteSpace);
// The text without the characters of `blanks` at its end.
std::string_view TrimEnd(std::string_view text, std::string_view blanks = kWhiteSpace);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsUtf8(std::string_view text);

// Appends a character (up to U+10FFFF, no surrogate) in UTF-8.
void AppendUtf8(std::string& out, char32_t code);

// The Windows-1252 text of the old Windows program in UTF-8. The five bytes
// that code page leaves undefined become the control characters of the same
// number, as Windows reads them.
std::string Windows1252ToUtf8(std::string_view text);

// The longest start of a UTF-8 text that has at most `maxBytes` bytes and
// ends between two characters. A byte that does not belong to a well-formed
// character counts as a character of its own.
std::string_view CutBetweenCharacters(std::string_view utf8, size_t maxBytes);

// The text with every control character (below 0x20, and 0x7F) shown as
// '?': safe to print on a terminal or in a line-based log.
std::string Printable(std::string_view text);

// The longest start of a UTF-8 text that has at most `maxCharacters`
// characters; a byte that does not belong to a well-formed character counts
// as a character of its own.
std::string_view FirstCharacters(std::string_view utf8, size_t maxCharacters);

}  // namespace zrk
