// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace zrk {
namespace {

// Checks the text helpers, mostly with tables that pair an input with its exact expected result.
// Each test calls the helpers directly and shares no state with the others, so order does not
// matter. Many inputs are raw bytes rather than readable text, because the helpers must tell
// ASCII, UTF-8 and Windows-1252 apart byte by byte.
TEST(UpperCase, ChangesOnlyAsciiLetters) {
    EXPECT_EQ(UpperCase("jo22ab"), "JO22AB");
    // '@' and '`' sit just before 'A' and 'a' in ASCII, and '{' just after 'z', so a range check
    // that is off by one shows here.
    EXPECT_EQ(UpperCase("a-z/{}@`"), "A-Z/{}@`");
    // Bytes of accented letters and the call blank (250) stay as they are.
    EXPECT_EQ(UpperCase("\xE4\xFA" "b"), "\xE4\xFA" "B");
    EXPECT_EQ(UpperCase(""), "");
}

TEST(LowerCase, ChangesOnlyAsciiLetters) {
    EXPECT_EQ(LowerCase("Application/JSON; Charset=UTF-8"), "application/json; charset=utf-8");
    EXPECT_EQ(LowerCase("@[`{\xC4"), "@[`{\xC4");
}

// Every byte against the ASCII rule; bytes from 0x80 up are in no class.
TEST(CharacterClasses, KnowOnlyAscii) {
    for (int code = 0; code < 256; ++code) {
        const char ch = static_cast<char>(code);
        const bool lower = code >= 'a' && code <= 'z';
        const bool upper = code >= 'A' && code <= 'Z';
        const bool digit = code >= '0' && code <= '9';
        EXPECT_EQ(IsDigit(ch), digit) << code;
        EXPECT_EQ(IsLetter(ch), lower || upper) << code;
        EXPECT_EQ(IsSpaceOrTab(ch), code == ' ' || code == '\t') << code;
        EXPECT_EQ(IsPunctuation(ch), code > ' ' && code < 0x7f && !lower && !upper && !digit) << code;
        const int hex = digit ? code - '0' : (code | 0x20) >= 'a' && (code | 0x20) <= 'f' ? (code | 0x20) - 'a' + 10 : -1;
        EXPECT_EQ(HexDigitValue(ch), hex) << code;
        EXPECT_EQ(UpperCase(ch), lower ? static_cast<char>(code - 32) : ch) << code;
        EXPECT_EQ(LowerCase(ch), upper ? static_cast<char>(code + 32) : ch) << code;
    }
}

TEST(EqualsNoCase, OnlyAsciiLettersMatchAcrossCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Rotor1", "rOTOR1", true}, {"", "", true},          {"hamlib", "hamlib ", false},
        {"[", "{", false},          {"@", "`", false},       {"\xC4", "\xE4", false},
        {"az", "AZ", true},         {"simulated", "SIMULATE", false},
    };
    for (const Case& c : cases) EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_TRUE(StartsWithNoCase("host: x", "Host:"));
    EXPECT_TRUE(StartsWithNoCase("Park", "PARK"));
    EXPECT_FALSE(StartsWithNoCase("Hos", "Host:"));
    EXPECT_FALSE(StartsWithNoCase("[park", "{PARK"));
}

TEST(Trim, DropsOnlyTheGivenBlanksAtTheEnds) {
    struct Case {
        std::string text;
        std::string_view blanks;
        std::string trimmed;
        std::string trimmedEnd;
    };
    // The strings holding zero bytes need an explicit length, or they would end at the first zero.
    // They also show that a zero byte is no blank.
    const Case cases[] = {
        {" \t a b \r\n", kWhiteSpace, "a b", " \t a b"},
        {"\v\fx\f", kWhiteSpace, "x", "\v\fx"},
        {" \t x\r ", kSpaceAndTab, "x\r", " \t x\r"},
        {"\r x \r", " \t\r", "x", "\r x"},
        {" \t ", kSpaceAndTab, "", ""},
        {"", kWhiteSpace, "", ""},
        {std::string("\0a\0", 3), kWhiteSpace, std::string("\0a\0", 3), std::string("\0a\0", 3)},
        {"\xA0x\xA0", kWhiteSpace, "\xA0x\xA0", "\xA0x\xA0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Trim(c.text, c.blanks), c.trimmed) << '"' << c.text << '"';
        EXPECT_EQ(TrimEnd(c.text, c.blanks), c.trimmedEnd) << '"' << c.text << '"';
    }
}

TEST(IsUtf8, AcceptsOnlyWellFormedCharacters) {
    struct Case {
        const char* text;
        bool utf8;
    };
    // Literals such as "\xC3\xBC" "d" are split because 'd' is a hex digit and would otherwise
    // join the escape before it.
    const Case cases[] = {
        {"", true},
        {"Rotor1", true},
        {"S\xC3\xBC" "d", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x93\xA1", true},
        {"S\xFC" "d", false},          // Windows-1252
        {"\xC3", false},               // cut short
        {"\xC0\xAF", false},           // overlong
        {"\xE0\x80\xAF", false},       // overlong
        {"\xED\xA0\x80", false},       // surrogate
        {"\xF4\x90\x80\x80", false},   // beyond U+10FFFF
        {"\x80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;
}

TEST(Windows1252ToUtf8, MapsEveryByte) {
    EXPECT_EQ(Windows1252ToUtf8("S\xFC" "d \xC4\xD6\xDC\xDF"), "S\u00FCd \u00C4\u00D6\u00DC\u00DF");
    EXPECT_EQ(Windows1252ToUtf8("\x80\x8A\x9F"), "\u20AC\u0160\u0178");
    // Left undefined by the code page: the control character of that number.
    EXPECT_EQ(Windows1252ToUtf8("\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");
    EXPECT_EQ(Windows1252ToUtf8("plain"), "plain");
}

TEST(CutBetweenCharacters, NeverSplitsACharacter) {
    struct Case {
        const char* text;
        size_t maxBytes;
        const char* kept;
    };
    // A limit inside a character moves back to where that character starts: two three-byte
    // characters cut at 5 leave 3 bytes, and a four-byte one cut at 3 leaves nothing.
    const Case cases[] = {
        {"abc", 2, "ab"},
        {"abc", 5, "abc"},
        {"S\xC3\xBC" "d", 2, "S"},
        {"S\xC3\xBC" "d", 3, "S\xC3\xBC"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},
        {"\xF0\x9F\x93\xA1x", 3, ""},
        {"\xFC\xFC\xFC", 2, "\xFC\xFC"},  // bytes of no character count one each
        {"a\xC3", 2, "a\xC3"},
        {"", 3, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutBetweenCharacters(c.text, c.maxBytes), c.kept) << c.text << " " << c.maxBytes;
}

}  // namespace
}  // namespace zrk
