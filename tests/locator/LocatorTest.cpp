// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "locator/Locator.h"

namespace zrk {
namespace {

// Checks locator validation, the reduction of a typed call to seven characters, and the
// whole-degree bearing between two locators, mostly by tables of cases. CheckLocator answers 0 for
// a valid text, which its test compares with the expected bool. LocatorBearing takes the target
// first and the own locator second, while the table rows list the own one first. The last test
// feeds it texts that are no locators and asks only that the result stays within 0 to 359.
struct LocatorCase {
    const char* text;
    bool valid;
};

TEST(CheckLocator, AcceptsOnlySixCharactersOfTheirClass) {
    // The first pair runs from A to R, the second is digits and the third runs from A to X, so S
    // and Y are the first letters refused. In ASCII '@' comes just before A and '[' just after Z,
    // which catches a bound that is off by one.
    const LocatorCase cases[] = {
        {"JO22AB", true},   {"jo22ab", true},  {"Jo22aB", true},  {"AA00AA", true},  {"RR99XX", true},
        {"JO22AB ", false}, {" JO22AB", false}, {"JO22A", false},  {"JO22", false},    {"", false},
        {"JS22AB", false},  {"SO22AB", false}, {"JO22AZ", false}, {"JO22YA", false},  {"J022AB", false},
        {"JOA2AB", false},  {"JO2AAB", false}, {"JO2211", false}, {"@O22AB", false},  {"JO22A[", false},
        {"JO22AB12", false}, {"jo22a\xFA", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckLocator(c.text) == 0, c.valid) << '"' << c.text << '"';
}

TEST(CheckLocator, LeavesTheCallersTextAlone) {
    const std::string text = "jo22ab";
    EXPECT_EQ(CheckLocator(text), 0);
    EXPECT_EQ(text, "jo22ab");
}

struct CallCase {
    std::string typed;
    std::string normalised;
};

// A slash among the first four characters ends a prefix, a later one starts a suffix.
// A/B/QQ1ABC/P/QRP loses A/, then B/, and is then cut at the slash in position 7, which leaves
// QQ1ABC and one blank.
TEST(NormalizeCall, StripsPrefixesAndSuffixesAndPadsToSeven) {
    const CallCase cases[] = {
        {"QQ1ABC", "QQ1ABC "},
        {"QX/QQ1ABC", "QQ1ABC "},
        {"QQ1ABC/P", "QQ1ABC "},
        {"QX/QQ1ABC/MM", "QQ1ABC "},
        {"QX9Q/QQ1AB", "QX9Q   "},
        {"QQ1ABCDE", "QQ1ABCD"},
        {"ABC/", "       "},
        {"", "       "},
        {"/", "       "},
        {"//", "       "},
        {"/QQ1AB", "QQ1AB  "},
        {"ABC/QQ1AB", "QQ1AB  "},   // slash at position 4: prefix
        {"ABCD/QQ1AB", "ABCD   "},  // slash at position 5: suffix
        {"A/B/QQ1ABC/P/QRP", "QQ1ABC "},
        {"QQ1ABC/", "QQ1ABC "},
        {"\xFA", "       "},
        {"QQ\xFA" "1", "QQ 1   "},
        {"Q\xFA\xFA/QQ1AB", "QQ1AB  "},  // the blanks count as characters before the slash
        {"qq1abc", "qq1abc "},             // letter case is the caller's business
        {"QQ1ABCDEFGHIJ/P", "QQ1ABCD"},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeCall(c.typed), c.normalised) << '"' << c.typed << '"';
}

struct BearingCase {
    const char* own;
    const char* target;
    int bearing;
};

TEST(LocatorBearing, ListedPairs) {
    // JO21SL lies on the same latitude as JO11SL, yet the bearing is 89 and not 90: north of the
    // equator the great circle sets out slightly polewards.
    const BearingCase cases[] = {
        {"JO11SL", "FN20XR", 291}, {"JO11SL", "KP20LE", 46},  {"JO11SL", "QF56OD", 66},
        {"JO11SL", "JO21SL", 89},  {"JO11SL", "JO01SL", 271}, {"QF56OD", "RE78IR", 119},
        {"RE78IR", "QF56OD", 284}, {"JO11SL", "AA00AA", 180}, {"JO11SL", "JO12SL", 0},
        {"JO11SL", "JO10SL", 180}, {"JO11SL", "JO11SL", 270},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocatorBearing(c.target, c.own), c.bearing) << c.own << " to " << c.target;
        std::string lowerTarget = c.target, lowerOwn = c.own;
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        for (char& ch : lowerTarget) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (char& ch : lowerOwn) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(LocatorBearing(lowerTarget, lowerOwn), c.bearing) << "lower case " << c.own << " to " << c.target;
    }
}

// Between equal places no direction is defined, so the result is fixed at 270.
TEST(LocatorBearing, SameLocatorIsWestInEitherHemisphere) {
    EXPECT_EQ(LocatorBearing("QF56OD", "QF56OD"), 270);
    EXPECT_EQ(LocatorBearing("AA00AA", "AA00AA"), 270);
    EXPECT_EQ(LocatorBearing("RR99XX", "RR99XX"), 270);
}

TEST(LocatorBearing, SameColumnSouthOfTheEquator) {
    EXPECT_EQ(LocatorBearing("QF57OD", "QF56OD"), 0);
    EXPECT_EQ(LocatorBearing("QF55OD", "QF56OD"), 180);
}

TEST(LocatorBearing, StaysInRangeForAnyText) {
    // An own locator from a hand-edited settings file may be anything.
    const char* const texts[] = {"", "JO", "JO11", "??????", "\xFF\xFF\xFF\xFF\xFF\xFF", "zzzzzz", "JO11SL"};
    // All 49 pairs are tried, so each odd text stands once as the own locator and once as the
    // target against every other.
    for (const char* own : texts)
        for (const char* target : texts) {
            const int bearing = LocatorBearing(target, own);
            EXPECT_GE(bearing, 0) << own << " / " << target;
            EXPECT_LE(bearing, 359) << own << " / " << target;
        }
}

}  // namespace
}  // namespace zrk
