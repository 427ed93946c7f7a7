// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/CalibrationPoints.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "support/RotorFixtures.h"

namespace zrk {
namespace {

RotorSlot SlotOf(bool south, int16_t range) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    t.Slot(1).CenterSouth = south;
    t.Slot(1).RotationRange = range;
    return t.Slot(1);
}

std::string CaseName(const ::testing::TestParamInfo<struct CurveCase>& param);

std::string NameOf(const char* what) {
    std::string name = what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

struct CurveCase {
    const char* what;
    bool south;
    int16_t range;
    const char* points;
    std::map<int, int16_t> entries;
};

std::string CaseName(const ::testing::TestParamInfo<CurveCase>& param) { return NameOf(param.param.what); }

class PointCurveTable : public ::testing::TestWithParam<CurveCase> {};

// The table BuildCalibration makes of the slot's points.
TEST_P(PointCurveTable, EntriesAsListed) {
    const CurveCase& p = GetParam();
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    RotorSlot& s = t.Slot(1);
    s.CenterSouth = p.south;
    s.RotationRange = p.range;
    s.CalibrationPoints = p.points;
    ASSERT_TRUE(ReadCalibrationPoints(s.CalibrationPoints, s).Usable()) << p.what;
    BuildCalibration(t);
    for (const auto& [reading, azimuth] : p.entries) EXPECT_EQ(s.Calibration[reading], azimuth) << p.what << " " << reading;
}

INSTANTIATE_TEST_SUITE_P(
    Listed, PointCurveTable,
    ::testing::Values(
        // Through three or more points the curve bends between them: 51 is
        // 42.7 along, where a straight line to 102 would give 50.
        CurveCase{"three points", true, 360, "0:0,102:100,255:360",
                  {{0, 0}, {51, 43}, {101, 99}, {102, 100}, {103, 101}, {255, 360}}},
        CurveCase{"five points flat ends", true, 360, "3:0,70:91,131:180,190:268,250:357",
                  {{0, 0}, {3, 0}, {36, 44}, {70, 91}, {131, 180}, {160, 223}, {250, 357}, {255, 357}}},
        // Two points draw a straight line: 1 and 3 lie at 0.5 and 1.5.
        CurveCase{"halves to even", true, 360, "0:0,4:2", {{1, 0}, {2, 1}, {3, 2}}},
        CurveCase{"fractions", true, 360, "10:0.25,20:10.75", {{10, 0}, {15, 6}, {20, 11}}},
        CurveCase{"given out of order", true, 360, "250:357,3:0", {{3, 0}, {250, 357}, {126, 178}}},
        // 180 at the counter-clockwise end, 360 just before north and 0 past
        // it, 179 at the clockwise end; 132 is 181.46 along.
        CurveCase{"north", false, 360, "3:180,131:360,250:179",
                  {{0, 180}, {3, 180}, {67, 268}, {131, 360}, {132, 1}, {250, 179}, {255, 179}}},
        CurveCase{"north point at 0", false, 360, "3:180,131:0,250:179", {{130, 359}, {131, 360}, {132, 1}}},
        // 179.7 would round to 180, the counter-clockwise end's azimuth.
        CurveCase{"north clockwise end", false, 360, "3:180,250:179.7", {{249, 178}, {250, 179}, {255, 179}}},
        CurveCase{"elevation", true, 90, "0:0,128:40,255:90", {{64, 19}, {128, 40}, {200, 67}, {255, 90}}}),
    CaseName);

struct ShapeCase {
    const char* what;
    bool south;
    int16_t range;
    const char* points;
};

class PointCurveShape : public ::testing::TestWithParam<ShapeCase> {};

// Whatever the points, the curve goes through each of them, never goes
// backwards, stays between its neighbouring points' degrees and is flat
// beyond the first and the last point.
TEST_P(PointCurveShape, ThroughEachPointNeverBackwardsFlatBeyond) {
    const ShapeCase& p = GetParam();
    const RotorSlot slot = SlotOf(p.south, p.range);
    const CalibrationPointsRead read = ReadCalibrationPoints(p.points, slot);
    ASSERT_TRUE(read.Usable()) << p.what;
    const std::vector<CalibrationPoint>& points = read.points;
    const auto along = PointCurveScale(slot, points);
    const auto table = PointCurve(slot, points);
    for (const CalibrationPoint& point : points)
        EXPECT_EQ(along[static_cast<size_t>(point.reading)], ScaleOfAzimuth(slot, point.azimuthDeg))
            << p.what << " " << point.reading;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const double low = ScaleOfAzimuth(slot, points[i].azimuthDeg);
        const double high = ScaleOfAzimuth(slot, points[i + 1].azimuthDeg);
        for (int k = points[i].reading; k <= points[i + 1].reading; ++k) {
            const double at = along[static_cast<size_t>(k)];
            EXPECT_TRUE(at >= low && at <= high) << p.what << " " << k << " at " << at;
            if (k > 0) {
                EXPECT_GE(at, along[static_cast<size_t>(k - 1)]) << p.what << " " << k;
            }
        }
    }
    const CalibrationPoint& first = points.front();
    const CalibrationPoint& last = points.back();
    for (int k = 0; k < kCalibrationSize; ++k) {
        const int end = k < first.reading ? first.reading : k > last.reading ? last.reading : k;
        EXPECT_EQ(table[static_cast<size_t>(k)], table[static_cast<size_t>(end)]) << p.what << " " << k;
    }
    double before = -1;
    for (const int16_t entry : table) {
        EXPECT_TRUE(entry >= 0 && entry <= p.range) << p.what << " " << entry;
        EXPECT_GE(ScaleOfAzimuth(slot, entry), before) << p.what;
        before = ScaleOfAzimuth(slot, entry);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Listed, PointCurveShape,
    ::testing::Values(
        ShapeCase{"bowed pot", true, 360, "8:0,77:90,139:180,196:270,247:360"},
        // A steep step between gentle spans: the slopes are cut back.
        ShapeCase{"steep step", true, 360, "0:0,100:10,110:350,255:360"},
        ShapeCase{"gentle span between steep ones", true, 360, "0:0,10:100,100:110,110:250,255:360"},
        // Flat spans, and points at the same degrees next to steep ones.
        ShapeCase{"flat spans", true, 360, "0:0,40:0,41:90,90:90,200:300,210:300,255:360"},
        ShapeCase{"close readings", true, 360, "10:0,11:1,12:300,13:301,250:360"},
        ShapeCase{"unevenly spaced", true, 360, "3:0,5:20,200:30,254:360"},
        ShapeCase{"north-centred past north", false, 360, "0:180,60:270,130:0,190:90,255:179"},
        ShapeCase{"north-centred steep at north", false, 360, "0:180,120:350,130:10,255:179"},
        ShapeCase{"elevation range", true, 90, "5:0,50:10,120:45,200:80,250:90"},
        ShapeCase{"north-centred range of 450", false, 450, "0:225,100:0,140:100,255:224"}),
    [](const ::testing::TestParamInfo<ShapeCase>& param) { return NameOf(param.param.what); });

// Points on a parabola give that parabola: the curve follows a bow
// between the points, where straight spans would cut across it.
TEST(PointCurves, PointsOnAParabolaGiveTheParabola) {
    const RotorSlot slot = SlotOf(true, 360);
    const auto parabola = [](double k) { return 0.9 * k + 0.002 * k * k; };
    std::vector<CalibrationPoint> points;
    for (const int k : {10, 70, 130, 190, 250}) points.push_back({k, parabola(k)});
    const auto along = PointCurveScale(slot, points);
    for (int k = 10; k <= 250; ++k) EXPECT_NEAR(along[static_cast<size_t>(k)], parabola(k), 1e-9) << k;
}

struct ReadCase {
    const char* text;
    bool south;
    int16_t range;
    std::vector<std::string> problems;
    size_t points;
};

class PointsRead : public ::testing::TestWithParam<ReadCase> {};

// What a CalibrationPoints text gives: its points, or what is wrong with it.
TEST_P(PointsRead, ProblemsAsListed) {
    const ReadCase& p = GetParam();
    const CalibrationPointsRead read = ReadCalibrationPoints(p.text, SlotOf(p.south, p.range));
    EXPECT_EQ(read.problems, p.problems) << p.text;
    EXPECT_EQ(read.points.size(), p.points) << p.text;
}

INSTANTIATE_TEST_SUITE_P(
    Listed, PointsRead,
    ::testing::Values(
        ReadCase{"", true, 360, {}, 0}, ReadCase{" \t ", true, 360, {}, 0},
        ReadCase{" $10 : 5 ,\t20:9.5", true, 360, {}, 2}, ReadCase{"0:0,255:360", true, 360, {}, 2},
        ReadCase{"1:2", true, 360, {"one point makes no curve: two or more are needed"}, 1},
        ReadCase{"1:2,,3:4", true, 360, {"item 2 is empty"}, 2},
        ReadCase{"1:2,3:4,", true, 360, {"item 3 is empty"}, 2},
        ReadCase{"1-2,3:4:5,6:7", true, 360,
                 {"item 1 \"1-2\" is not reading:azimuth", "item 2 \"3:4:5\" is not reading:azimuth"}, 1},
        ReadCase{"256:2,x:4,-1:5", true, 360,
                 {"item 1: the reading \"256\" is not a whole number from 0 to 255",
                  "item 2: the reading \"x\" is not a whole number from 0 to 255",
                  "item 3: the reading \"-1\" is not a whole number from 0 to 255"},
                 0},
        ReadCase{"1:-2,2:361,3:1e2,4:,5:.", true, 360,
                 {"item 1: the azimuth \"-2\" is not a number from 0 to 360",
                  "item 2: the azimuth \"361\" is not a number from 0 to 360",
                  "item 3: the azimuth \"1e2\" is not a number from 0 to 360",
                  "item 4: the azimuth \"\" is not a number from 0 to 360",
                  "item 5: the azimuth \".\" is not a number from 0 to 360"},
                 0},
        ReadCase{"0:0,255:91", true, 90, {"item 2: the azimuth \"91\" is not a number from 0 to 90"}, 1},
        ReadCase{"1:2,1:3", true, 360, {"two points at reading 1"}, 2},
        ReadCase{"1:20,5:10", true, 360,
                 {"the curve goes backwards between reading 1 (20\u00b0) and reading 5 (10\u00b0)"}, 2},
        ReadCase{"3:180,131:0,250:179", false, 360, {}, 3},
        ReadCase{"3:180,131:0,250:180", false, 360,
                 {"the curve goes backwards between reading 131 (0\u00b0) and reading 250 (180\u00b0) "
                  "(a north-centred slot's clockwise end is written 179)"},
                 3},
        ReadCase{"1:1,2:2,3:3,4:4,5:5,6:6,7:7,8:8,9:9,10:10,11:11,12:12,13:13,14:14,15:15,16:16,17:17,18:18,"
                 "19:19,20:20,21:21,22:22,23:23,24:24,25:25",
                 true, 360, {"more than 24 points"}, 25}));

// A slot without usable points keeps the three-point curve exactly: every
// entry of the whole table, for each way of configuring it.
TEST(PointCurves, WithoutUsablePointsTheWholeTableIsTheThreePointCurve) {
    struct Limits {
        bool south;
        int16_t range, m, c, M;
    };
    const Limits configurations[] = {{true, 360, 0, 127, 255},  {false, 360, 0, 127, 255}, {true, 90, 0, 127, 255},
                                     {false, 90, 3, 100, 240},  {true, 360, 10, 73, 245},  {true, 360, 0, 0, 255},
                                     {false, 360, 20, 131, 250}};
    const char* const unusable[] = {"", "  ", "5:10", "x", "1:2,1:3", "10:20,5:30", "0:0,255:400"};
    for (const Limits& l : configurations) {
        RotorTable without;
        test::EnableWithFileDefaults(without, 1);
        RotorSlot& s = without.Slot(1);
        s.CenterSouth = l.south;
        s.RotationRange = l.range;
        s.MinInput = l.m;
        s.CenterInput = l.c;
        s.MaxInput = l.M;
        BuildCalibration(without);
        for (const char* points : unusable) {
            RotorTable with = without;
            with.Slot(1).CalibrationPoints = points;
            with.Slot(1).Calibration.fill(-7);
            BuildCalibration(with);
            EXPECT_EQ(with.Slot(1).Calibration, s.Calibration) << points << " m " << l.m << " c " << l.c;
        }
    }
}

TEST(PointCurves, ScaleOfANorthCentredSlotBeginsAtHalfTheRange) {
    const RotorSlot north = SlotOf(false, 360);
    const std::pair<double, double> azimuthAndScale[] = {{180, 0}, {270, 90}, {360, 180}, {0, 180}, {90, 270}, {179, 359}};
    for (const auto& [azimuth, scale] : azimuthAndScale) EXPECT_EQ(ScaleOfAzimuth(north, azimuth), scale) << azimuth;
    EXPECT_EQ(AzimuthOfScale(north, 180), 360);
    EXPECT_EQ(AzimuthOfScale(north, 181), 1);
    EXPECT_EQ(AzimuthDistance(north, 359, 1), 2);
    EXPECT_EQ(AzimuthDistance(north, 360, 0), 0);
    const RotorSlot south = SlotOf(true, 360);
    EXPECT_EQ(AzimuthDistance(south, 359, 1), 2);
    EXPECT_EQ(AzimuthDistance(south, 0, 360), 0);
    EXPECT_EQ(AzimuthDistance(SlotOf(true, 90), 0, 90), 90);
}

TEST(PointCurves, TextOfPointsReadsBackTheSame) {
    const std::vector<CalibrationPoint> points = {{3, 0}, {70, 91.3}, {131, 180}, {250, 357.04}};
    const std::string text = CalibrationPointsText(points);
    EXPECT_EQ(text, "3:0,70:91.3,131:180,250:357");
    const CalibrationPointsRead read = ReadCalibrationPoints(text, SlotOf(true, 360));
    ASSERT_TRUE(read.Usable());
    EXPECT_EQ(read.points[1].azimuthDeg, 91.3);
}

// The box of the start names each slot's malformed points, safe for a
// terminal; the points of disabled slots are not looked at.
TEST(PointCurves, ProblemsOfEnabledSlotsInOneText) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    test::EnableWithFileDefaults(t, 3);
    t.Slot(1).CalibrationPoints = "0:0,255:360";
    t.Slot(2).CalibrationPoints = "nonsense";
    t.Slot(3).CalibrationPoints = "0:0,\x1b[2J";
    EXPECT_EQ(CalibrationPointProblemsText(t),
              "These calibration points of the settings file are not used; the rotator keeps its three-point curve "
              "(MinInput, CenterInput, MaxInput):\n"
              "Rotor3 CalibrationPoints, item 2 \"?[2J\" is not reading:azimuth.");
    t.Slot(3).CalibrationPoints.clear();
    EXPECT_EQ(CalibrationPointProblemsText(t), "");
}

}  // namespace
}  // namespace zrk
