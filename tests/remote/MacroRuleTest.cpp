// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "remote/Macro.h"

namespace zrk {
namespace {

// Checks the text rules of a macro line with fixed inputs: FirstLine isolates the line, ParseMacro
// cuts a ten-character line into a six-character target and a three-character fragment, and
// NameHoldsFragment looks for the fragment in a slot name. The tests share no state and need
// neither a bus nor an event loop.
TEST(MacroRule, TenCharactersBeginningWithOne) {
    struct {
        const char* line;
        bool macro;
        const char* target;
        const char* fragment;
    } cases[] = {
        {"1JO22ABROT", true, "JO22AB", "ROT"},
        {"1jo22abrot", true, "JO22AB", "ROT"},
        {"1   180 b ", true, "   180", " B "},
        // Characters, not bytes: "ü" is two bytes of UTF-8 and stays as it is.
        {"1jo22absüd", true, "JO22AB", "SüD"},
        {"1ÄÖÜäöüabc", true, "ÄÖÜäöü", "ABC"},
        {"1JO22ABRO", false, "", ""},
        {"1JO22ABROTX", false, "", ""},
        {"2JO22ABROT", false, "", ""},
        {" JO22ABROT1", false, "", ""},
        {"1JO22ABRü", false, "", ""},  // ten bytes, nine characters
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto macro = ParseMacro(c.line);
        // A wrong verdict ends the whole table here, so the rows after it stay unchecked until it
        // is right.
        ASSERT_EQ(macro.has_value(), c.macro) << c.line;
        if (!macro) continue;
        EXPECT_EQ(macro->target, c.target) << c.line;
        EXPECT_EQ(macro->fragment, c.fragment) << c.line;
    }
}

TEST(MacroRule, MalformedTextNeverCutsOutsideIt) {
    // Stray continuation bytes and a cut sequence: counted, never overrun.
    const std::string texts[] = {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80", "1\xC3", "1JO22AB\xE2\x82",
                                 std::string("1JO22AB\0OT", 10), "1JO22ABRO\xF0\x9F\x98"};
    for (const auto& text : texts) {
        const auto macro = ParseMacro(text);
        if (macro) {
            // The leading "1" belongs to neither part, hence the minus one: of the ten bytes in
            // "1JO22AB\0OT" the two parts may hold nine at most.
            EXPECT_LE(macro->target.size() + macro->fragment.size(), text.size() - 1);
        }
    }
    // This text does not begin with "1", so it must be refused however its bytes are counted.
    EXPECT_FALSE(ParseMacro(texts[0]));
}

TEST(MacroRule, FirstLineEndsAtCarriageReturnOrLineFeed) {
    EXPECT_EQ(FirstLine("1JO22ABROT\r\n2nd"), "1JO22ABROT");
    EXPECT_EQ(FirstLine("1JO22ABROT\n2nd"), "1JO22ABROT");
    EXPECT_EQ(FirstLine("1JO22ABROT\r2nd"), "1JO22ABROT");
    // A line feed at the very start makes the first line empty; the text after it is not moved up.
    EXPECT_EQ(FirstLine("\n1JO22ABROT"), "");
    EXPECT_EQ(FirstLine("1JO22ABROT"), "1JO22ABROT");
}

TEST(MacroRule, FragmentLooksIntoUpperCasedName) {
    EXPECT_TRUE(NameHoldsFragment("Rotor-1", "ROT"));
    EXPECT_TRUE(NameHoldsFragment("my rot", "ROT"));
    EXPECT_TRUE(NameHoldsFragment("Süd", "SüD"));
    EXPECT_FALSE(NameHoldsFragment("Süd", "SÜD"));  // only a to z change case
    EXPECT_FALSE(NameHoldsFragment("Ro", "ROT"));
    EXPECT_TRUE(NameHoldsFragment("N/A", "N/A"));
}

}  // namespace
}  // namespace zrk
