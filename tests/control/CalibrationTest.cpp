// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "support/RotorFixtures.h"

namespace zrk {
namespace {

// Checks the tables that turn an input reading from 0 to 255 into a rotor angle, and the search
// for the usable ends of such a table. A test fills a slot with file defaults, changes its limits,
// calls BuildCalibration and only then looks at entries or calls FindInputLimits, which works on
// the table as last built. Listed cases drive one parameterized test; the others cover disabled
// slots, odd limits and flat tables.
struct CalibrationCase {
    const char* what;
    bool south;
    int16_t range, m, c, M;
    std::map<int, int16_t> entries;
};

class CalibrationTable : public ::testing::TestWithParam<CalibrationCase> {};

// Only the listed indices are compared, so a case names just the entries that matter to it.
TEST_P(CalibrationTable, EntriesAsListed) {
    const auto& p = GetParam();
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    auto& s = t.Slot(1);
    s.CenterSouth = p.south;
    s.RotationRange = p.range;
    s.MinInput = p.m;
    s.CenterInput = p.c;
    s.MaxInput = p.M;
    BuildCalibration(t);
    for (const auto& [index, value] : p.entries) EXPECT_EQ(s.Calibration[index], value) << p.what << " entry " << index;
}

std::map<int, int16_t> Run(int from, int to, int16_t value) {
    std::map<int, int16_t> m;
    for (int k = from; k <= to; ++k) m[k] = value;
    return m;
}

// insert keeps the entry of a when both maps hold the same index.
std::map<int, int16_t> Merge(std::map<int, int16_t> a, const std::map<int, int16_t>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Test names may not contain spaces, so "south 360" becomes "south_360". The names must also stay
// distinct after this replacement.
std::string CaseName(const ::testing::TestParamInfo<CalibrationCase>& param) {
    std::string name = param.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Listed, CalibrationTable,
    ::testing::Values(
        CalibrationCase{"south 360", true, 360, 0, 127, 255,
                        {{0, 0}, {1, 1}, {2, 3}, {63, 90}, {126, 180}, {127, 180}, {128, 181},
                         // exact halves 202.5, 247.5, 292.5, 337.5 go to the even neighbour
                         {143, 202}, {175, 248}, {207, 292}, {239, 338}, {254, 359}, {255, 360}}},
        CalibrationCase{"north 360", false, 360, 0, 127, 255,
                        {{0, 180}, {1, 181}, {126, 360}, {127, 0}, {128, 1}, {143, 22}, {254, 179}, {255, 179}}},
        CalibrationCase{"south 90", true, 90, 0, 127, 255,
                        {{1, 0}, {2, 1}, {126, 45}, {127, 45}, {128, 45}, {143, 51}, {254, 90}, {255, 90}}},
        CalibrationCase{"m 10 M 245", true, 360, 10, 127, 245,
                        Merge(Merge(Run(0, 10, 0), Run(245, 255, 360)), {{11, 2}, {12, 3}})},
        // 47.5 and 117.5 exactly, but the extended-precision quotient lands
        // just below the half.
        CalibrationCase{"c 73 extended precision", true, 360, 0, 73, 255,
                        {{18, 45}, {19, 47}, {20, 50}, {46, 115}, {47, 117}, {48, 120}}}),
    CaseName);

TEST(Calibration, DisabledSlotIsAllZeros) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 2);
    t.Slot(2).Enabled = false;
    // A nonzero fill proves that the build itself writes the zeros.
    t.Slot(2).Calibration.fill(77);
    BuildCalibration(t);
    for (int16_t v : t.Slot(2).Calibration) ASSERT_EQ(v, 0);
}

TEST(Calibration, EditedFileValuesBuildWithoutTrap) {
    // c = 0 with m = -1 makes the lower divisor zero; the upper pass then
    // overwrites every entry.
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    t.Slot(1).CenterInput = 0;
    t.Slot(1).MinInput = -1;
    BuildCalibration(t);
    EXPECT_EQ(t.Slot(1).Calibration[0], 180);
    EXPECT_EQ(t.Slot(1).Calibration[255], 360);
    // MaxInput equals CenterInput in each round, so the upper span is empty, and at 32767 the
    // distance from MinInput is 65534, too wide for int16_t. No entry is checked: the test passes
    // if the builds return.
    for (int16_t c : {int16_t{-300}, int16_t{0}, int16_t{300}, int16_t{32767}}) {
        t.Slot(1).CenterInput = c;
        t.Slot(1).MinInput = static_cast<int16_t>(-c);
        t.Slot(1).MaxInput = c;
        BuildCalibration(t);
    }
}

TEST(FindInputLimits, MovesLimitsOntoFlatEnds) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    BuildCalibration(t);
    FindInputLimits(t, 1);
    EXPECT_EQ(t.Slot(1).MinInput, 0);
    EXPECT_EQ(t.Slot(1).MaxInput, 255);

    // At 90 degrees neighbouring end entries round to the same angle: 0 and 1 both hold 0, 254 and
    // 255 both hold 90. The limits therefore move in to 1 and 254.
    t.Slot(1).RotationRange = 90;
    BuildCalibration(t);
    FindInputLimits(t, 1);
    EXPECT_EQ(t.Slot(1).MinInput, 1);
    EXPECT_EQ(t.Slot(1).MaxInput, 254);
}

// With no change of value anywhere, both searches cross the whole table and must stop at its far
// ends, leaving MinInput above MaxInput.
TEST(FindInputLimits, FlatTableStaysInside) {
    RotorTable t;
    t.Slot(3).Calibration.fill(5);
    FindInputLimits(t, 3);
    EXPECT_EQ(t.Slot(3).MinInput, 255);
    EXPECT_EQ(t.Slot(3).MaxInput, 0);
}

}  // namespace
}  // namespace zrk
