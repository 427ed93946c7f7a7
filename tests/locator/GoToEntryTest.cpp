// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "TempDirectory.h"
#include "locator/GoToEntry.h"
#include "locator/LibraryBuilder.h"
#include "locator/Locator.h"

namespace zrk {
namespace {

// Checks how a typed go-to text becomes a bearing, and how a trailing LP in any letter case turns
// it to the long path. The first test runs a table of typed texts through DecideGoTo with a
// RotorTable that uses no library. LongPathTarget, which splits off the suffix, is then checked by
// itself. The last test writes a one-record ZRK.LIB and makes its directory the working directory
// while it calls DecideGoTo, so that calls resolve to locators there.
struct LongPathCase {
    const char* typed;
    std::optional<int> bearing;
    bool longPath;
    std::optional<std::string> station;
};

TEST(DecideGoTo, LpAfterALocatorTurnsToTheLongPath) {
    RotorTable table;  // own locator JO11SL, no library
    const int shortPath = LocatorBearing("JN35AA", "JO11SL");
    const int longPath = LongPathBearing(shortPath);
    // With equal bearings the LP rows could not tell the two paths apart.
    ASSERT_NE(shortPath, longPath);
    const LongPathCase cases[] = {
        {"JN35AA", shortPath, false, "JN35AA"},
        {"JN35AA LP", longPath, true, "JN35AA"},
        {"jn35aa lp", longPath, true, "jn35aa"},
        {"JN35AA  LP", longPath, true, "JN35AA"},
        {"JN35AA Lp", longPath, true, "JN35AA"},
        // Not the suffix: these go on as without it.
        {"JN35AALP", std::nullopt, false, std::nullopt},
        {"JN35AA LPX", std::nullopt, false, std::nullopt},
        {"JN35AA LP ", std::nullopt, false, std::nullopt},
        {"LP", std::nullopt, false, std::nullopt},
        {" LP", std::nullopt, false, std::nullopt},
        {"JN35AZ LP", std::nullopt, false, std::nullopt},
        // An azimuth has no long path of its own.
        {"200 LP", std::nullopt, false, std::nullopt},
        {"200", 200, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const GoToDecision d = DecideGoTo(c.typed, table);
        // The quotes make leading and trailing blanks visible when a row fails.
        EXPECT_EQ(d.bearing, c.bearing) << '"' << c.typed << '"';
        EXPECT_EQ(d.longPath, c.longPath) << c.typed;
        EXPECT_EQ(d.stationLocator, c.station) << c.typed;
        EXPECT_FALSE(d.entryText) << c.typed;
    }
}

TEST(LongPathTarget, IsTheTextBeforeTheSuffix) {
    EXPECT_EQ(LongPathTarget("JN35AA LP"), "JN35AA");
    // The whole run of blanks before the suffix goes, not just one.
    EXPECT_EQ(LongPathTarget("QQ1ABC   lp"), "QQ1ABC");
    EXPECT_EQ(LongPathTarget("X LP"), "X");
    EXPECT_EQ(LongPathTarget("JN35AA"), std::nullopt);
    // Blanks alone are no target, so the result is empty rather than an empty text.
    EXPECT_EQ(LongPathTarget("   LP"), std::nullopt);
    // Without a blank before it, LP is the end of a word and not a suffix.
    EXPECT_EQ(LongPathTarget("ALP"), std::nullopt);
}

// A call found in the library: its locator in the entry box, still with LP.
TEST(DecideGoTo, LpAfterACallTurnsToItsLocatorsLongPath) {
    test::TempDirectory dir;
    LibraryBuilder builder;
    ASSERT_TRUE(builder.Add("QQ1ABC", "KP20LE"));
    dir.Write("ZRK.LIB", builder.LibraryBytes());
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    RotorTable table;
    table.UseLibrary = true;
    const GoToDecision found = DecideGoTo("qq1abc LP", table);
    const GoToDecision plain = DecideGoTo("QQ1ABC", table);
    const GoToDecision missing = DecideGoTo("QQ9ZZ LP", table);
    // Go back before the checks: later tests share the working directory, and the temporary one
    // goes away with dir.
    ASSERT_EQ(chdir(saved), 0);

    EXPECT_EQ(plain.bearing, 46);
    EXPECT_EQ(plain.entryText, "KP20LE");
    EXPECT_FALSE(plain.longPath);
    // 46 degrees turned round is 226.
    EXPECT_EQ(found.bearing, LongPathBearing(46));
    EXPECT_TRUE(found.longPath);
    EXPECT_EQ(found.entryText, "KP20LE LP");
    EXPECT_EQ(found.stationLocator, "KP20LE");
    EXPECT_FALSE(missing.bearing);
    // An unknown call gets the message alone, with no LP put behind it.
    EXPECT_EQ(missing.entryText, " NoLoc");
}

}  // namespace
}  // namespace zrk
