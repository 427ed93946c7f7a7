// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace zrk {
namespace {

TEST(UpperCase, ChangesOnlyAsciiLetters) {
    EXPECT_EQ(UpperCase("jo22ab"), "JO22AB");
    EXPECT_EQ(UpperCase("a-z/{}@`"), "A-Z/{}@`");
    // Bytes of accented letters and the call blank (250) stay as they are.
    EXPECT_EQ(UpperCase("\xE4\xFA" "b"), "\xE4\xFA" "B");
    EXPECT_EQ(UpperCase(""), "");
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
}

TEST(Trim, DropsOnlyTheGivenBlanksAtTheEnds) {
    struct Case {
        std::string text;
        std::string_view blanks;
        std::string trimmed;
        std::string trimmedEnd;
    };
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

}  // namespace
}  // namespace zrk
