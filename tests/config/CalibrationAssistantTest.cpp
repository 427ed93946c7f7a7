// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration assistant's decisions on a simulated rotator whose pot has
// its stops at readings 8 and 247 and a bow of 5 %, ticked by hand.
#include "config/CalibrationAssistant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/CalibrationBench.h"

namespace zrk {
namespace {

using test::CalibrationBench;

// Every refusal of a slot, and none for a slot that can be calibrated.
TEST(CalibrationRefusal, NamesWhyTheSlotCannotBeCalibrated) {
    struct Case {
        const char* what;
        std::function<void(RotorTable&)> make;
        std::string refusal;
    };
    const Case cases[] = {
        {"ready", [](RotorTable&) {}, ""},
        {"empty", [](RotorTable& t) { t.Slot(1).Enabled = false; }, "Rotator 1 is empty or disabled"},
        {"controller", [](RotorTable& t) { t.Slot(1).Drive = DriveKind::Hamlib; },
         "Rotator 1 is driven by a rotator controller through Hamlib, which reads its own heading: calibrate it on "
         "the controller"},
        {"locked", [](RotorTable& t) { t.Slot(1).Lock = true; }, "Rotator 1 is locked"},
        {"closing", [](RotorTable& t) { t.Closing = true; }, "The program is closing: only stops are taken"},
        {"no reading", [](RotorTable& t) { t.Slot(1).HasReading = false; }, "Rotator 1 has no reading yet"},
    };
    for (const Case& c : cases) {
        RotorTable t;
        test::EnableWithFileDefaults(t, 1);
        c.make(t);
        EXPECT_EQ(CalibrationRefusal(t, 1), c.refusal) << c.what;
    }
    RotorTable t;
    EXPECT_EQ(CalibrationRefusal(t, 5), "Rotator 5 is empty or disabled");
}

class Assistant : public ::testing::Test {
protected:
    // Follows the search tick by tick until it is no longer under way.
    const StopSearch& SearchToTheEnd(CalibrationAssistant& a, int maxTicks = 3000) {
        bench.TickUntil([&] { return a.Follow(bench.table).state != StopSearch::State::Turning; }, maxTicks);
        return a.Search();
    }
    // Turns the antenna by hand (as an operator aims it) to the azimuth.
    void AimAt(double azimuth) { bench.Rotor().positionDeg = azimuth; bench.Tick(2); }

    CalibrationBench bench;
};

// Both stops, found where the rotator stands still against them, inside
// the scale; the centre proposed halfway; Cancel gives the limits back.
TEST_F(Assistant, FindsBothStopsInsideTheScale) {
    bench.Slot().MinInput = 20;
    bench.Slot().MaxInput = 230;
    BuildCalibration(bench.table);
    CalibrationAssistant a(bench.table, 1);
    EXPECT_EQ(a.StopQuestion(ScaleEnd::CounterClockwise),
              "Turn Rotator 1 counter-clockwise until it stands still against its stop? It turns through its whole "
              "range if it has to; STOP or Escape ends the turn at once.");
    ASSERT_EQ(a.FindStop(bench.table, ScaleEnd::CounterClockwise), "");
    EXPECT_EQ(bench.Slot().MinInput, 0) << "the limits are opened for the search";
    EXPECT_EQ(bench.Slot().MaxInput, 255);
    const StopSearch& ccw = SearchToTheEnd(a);
    EXPECT_EQ(ccw.state, StopSearch::State::Found) << ccw.why;
    EXPECT_EQ(ccw.reading, 8);
    EXPECT_EQ(bench.Rotor().positionDeg, 0.0);
    EXPECT_EQ(bench.Slot().MinInput, 20) << "and closed again after it";
    EXPECT_EQ(bench.Slot().MaxInput, 230);

    ASSERT_EQ(a.FindStop(bench.table, ScaleEnd::Clockwise), "");
    const StopSearch& cw = SearchToTheEnd(a);
    EXPECT_EQ(cw.state, StopSearch::State::Found) << cw.why;
    EXPECT_EQ(cw.reading, 247);
    EXPECT_EQ(a.StopReading(ScaleEnd::CounterClockwise), 8);
    EXPECT_EQ(a.StopReading(ScaleEnd::Clockwise), 247);
    EXPECT_EQ(a.ProposedCenter(), 127);
    const SlotCalibration result = a.Result();
    EXPECT_EQ(result.MinInput, 8);
    EXPECT_EQ(result.CenterInput, 127);
    EXPECT_EQ(result.MaxInput, 247);
    EXPECT_EQ(result.CalibrationPoints, "") << "no points: the three-point curve";

    // A search again at a stop: the stall that way is cleared, and the turn
    // stalls at once where it stands.
    ASSERT_EQ(a.FindStop(bench.table, ScaleEnd::Clockwise), "");
    EXPECT_EQ(SearchToTheEnd(a).reading, 247);

    a.Restore(bench.table);
    EXPECT_EQ(bench.Slot().MinInput, 20);
    EXPECT_EQ(bench.Slot().MaxInput, 230);
}

// What ends a search before the stop, and the reason given.
TEST_F(Assistant, ASearchEndsWithTheReason) {
    struct Case {
        const char* what;
        std::function<void(CalibrationAssistant&, RotorTable&)> during;
        std::string why;
    };
    const Case cases[] = {
        {"STOP", [](CalibrationAssistant& a, RotorTable& t) { a.StopTurning(t); },
         "Stopped: the search for the stop ended"},
        {"another command", [](CalibrationAssistant&, RotorTable& t) { Steer(t, 1, 200); },
         "Another command reached Rotator 1: the search for the stop ended"},
        {"a stop from elsewhere", [](CalibrationAssistant&, RotorTable& t) { Stop(t, 1); },
         "Another command reached Rotator 1: the search for the stop ended"},
        {"lock", [](CalibrationAssistant&, RotorTable& t) { t.Slot(1).Lock = true; },
         "Rotator 1 is locked: the search for the stop ended"},
        {"close", [](CalibrationAssistant&, RotorTable& t) { t.Closing = true; },
         "The program is closing: only stops are taken: the search for the stop ended"},
    };
    for (const Case& c : cases) {
        CalibrationBench fresh;
        CalibrationAssistant a(fresh.table, 1);
        ASSERT_EQ(a.FindStop(fresh.table, ScaleEnd::Clockwise), "") << c.what;
        fresh.Tick(20);
        ASSERT_EQ(a.Follow(fresh.table).state, StopSearch::State::Turning) << c.what;
        c.during(a, fresh.table);
        fresh.Tick();
        const StopSearch& s = a.Follow(fresh.table);
        EXPECT_EQ(s.state, StopSearch::State::Ended) << c.what;
        EXPECT_EQ(s.why, c.why) << c.what;
        EXPECT_FALSE(a.StopReading(ScaleEnd::Clockwise)) << c.what;
    }
}

// Without the stall watch a turn against the stop ends only by its time-out,
// which does not count as having stood still.
TEST_F(Assistant, ATimeOutIsNoStop) {
    bench.Slot().StallTime = 0;
    bench.Slot().MaxTurnTime = 100;
    CalibrationAssistant a(bench.table, 1);
    ASSERT_EQ(a.FindStop(bench.table, ScaleEnd::Clockwise), "");
    const StopSearch& s = SearchToTheEnd(a);
    EXPECT_EQ(s.state, StopSearch::State::Ended);
    EXPECT_EQ(s.why,
              "Rotator 1 stopped before it stood still against its stop: MaxTurnTime ran out, and the stall watch is "
              "off (Stall 0)");
}

TEST_F(Assistant, RefusesToSearchOrTurnASlotThatCannotBeCalibrated) {
    CalibrationAssistant a(bench.table, 1);
    bench.Slot().Lock = true;
    EXPECT_EQ(a.FindStop(bench.table, ScaleEnd::Clockwise), "Rotator 1 is locked");
    EXPECT_EQ(a.Turn(bench.table, ScaleEnd::Clockwise), "Rotator 1 is locked");
    EXPECT_EQ(a.AddPoint(bench.table, {90.0, "typed", ""}), "Rotator 1 is locked");
    EXPECT_FALSE(Turning(bench.Slot()));
}

// A point is the reading when the antenna points at the known bearing; one
// taken while the rotator turns, or at or beyond an end, is refused.
TEST_F(Assistant, TakesAPointWhereTheAntennaIsAimed) {
    CalibrationAssistant a(bench.table, 1);
    AimAt(90);
    ASSERT_EQ(a.AddPoint(bench.table, {90.0, "typed", ""}), "");
    ASSERT_EQ(a.Points().size(), 1u);
    EXPECT_EQ(a.Points()[0].reading, bench.Rotor().ReadingAt(90));
    EXPECT_EQ(a.Points()[0].what, "typed");

    ASSERT_EQ(a.Turn(bench.table, ScaleEnd::Clockwise), "");
    bench.Tick(15);
    EXPECT_EQ(a.AddPoint(bench.table, {200.0, "Sun", ""}),
              "Wait until Rotator 1 stands still: while it turns its reading is not where it points");
    a.StopTurning(bench.table);
    ASSERT_TRUE(bench.TickUntilAtRest());
    EXPECT_EQ(a.AddPoint(bench.table, {std::nullopt, "", "The sun is below the horizon (elevation -3\u00b0)"}),
              "The sun is below the horizon (elevation -3\u00b0)");
}

struct PointCase {
    const char* what;
    int reading;
    double degrees;
    std::string refusal;
};

// The points' decisions, with the ends at readings 8 and 247 and points at
// 77 (90 degrees) and 139 (180 degrees) taken already.
TEST_F(Assistant, PointsAreRefusedWithTheReason) {
    CalibrationAssistant a(bench.table, 1);
    ASSERT_EQ(a.FindStop(bench.table, ScaleEnd::CounterClockwise), "");
    SearchToTheEnd(a);
    ASSERT_EQ(a.FindStop(bench.table, ScaleEnd::Clockwise), "");
    SearchToTheEnd(a);
    ASSERT_EQ(a.AddPointAt(139, 180, "b"), "");
    ASSERT_EQ(a.AddPointAt(77, 90, "a"), "");
    const PointCase cases[] = {
        {"beyond the range", 100, 360.5, "360.5\u00b0 lies beyond the rotator's range of 360\u00b0"},
        {"negative", 100, -1, "-1\u00b0 lies beyond the rotator's range of 360\u00b0"},
        {"at the counter-clockwise end", 8, 1,
         "Reading 8 is not above the counter-clockwise end's (8), which is a point of the curve already"},
        {"beyond the clockwise end", 250, 359,
         "Reading 250 is not below the clockwise end's (247), which is a point of the curve already"},
        {"twice at a reading", 139, 181, "There is a point at reading 139 already (180\u00b0): remove it first"},
        {"backwards from the point before", 100, 85.5,
         "This point makes the curve go backwards: reading 100 at 85.5\u00b0 against reading 77 at 90\u00b0"},
        {"backwards to the point after", 100, 190,
         "This point makes the curve go backwards: reading 100 at 190\u00b0 against reading 139 at 180\u00b0"},
        {"taken", 200, 270, ""},
    };
    for (const PointCase& c : cases) EXPECT_EQ(a.AddPointAt(c.reading, c.degrees, "x"), c.refusal) << c.what;
    ASSERT_EQ(a.Points().size(), 3u);
    EXPECT_EQ(a.Points()[0].reading, 77) << "by rising reading";
    a.RemovePoint(1);
    ASSERT_EQ(a.Points().size(), 2u);
    EXPECT_EQ(a.Points()[1].reading, 200);
    a.RemovePoint(7);
    EXPECT_EQ(a.Points().size(), 2u);
}

TEST_F(Assistant, NoMoreThanTheCurveTakes) {
    CalibrationAssistant a(bench.table, 1);
    for (int i = 0; i < 22; ++i) ASSERT_EQ(a.AddPointAt(10 + i, 10 + i, "x"), "") << i;
    EXPECT_EQ(a.AddPointAt(100, 150, "x"), "At most 22 points besides the two ends");
    EXPECT_TRUE(ReadCalibrationPoints(a.Result().CalibrationPoints, bench.Slot()).Usable());
}

// Stops, three points and the new curve: through the points within the
// rounding of a whole degree, the centre where it passes 180 degrees, the
// errors before and after at each point, and Apply gives the slot what the
// settings load would build from the result.
TEST_F(Assistant, TheNewCurveRunsThroughTheStopsAndThePoints) {
    CalibrationAssistant a(bench.table, 1);
    for (const ScaleEnd end : {ScaleEnd::CounterClockwise, ScaleEnd::Clockwise}) {
        ASSERT_EQ(a.FindStop(bench.table, end), "");
        ASSERT_EQ(SearchToTheEnd(a).state, StopSearch::State::Found);
    }
    for (const double azimuth : {90.0, 180.0, 270.0}) {
        AimAt(azimuth);
        ASSERT_EQ(a.AddPoint(bench.table, {azimuth, "typed", ""}), "") << azimuth;
    }
    const SlotCalibration result = a.Result();
    EXPECT_EQ(result.CalibrationPoints, "8:0,77:90,139:180,196:270,247:360");
    EXPECT_EQ(result.CenterInput, 139);
    const std::vector<PointError> errors = a.Errors();
    ASSERT_EQ(errors.size(), 3u);
    // The uncalibrated curve (0, 127, 255) reads 77 as 110 degrees.
    EXPECT_EQ(errors[0].before, 20);
    for (const PointError& e : errors) EXPECT_LE(e.after, 0.5);

    a.Apply(bench.table);
    EXPECT_EQ(bench.Slot().MinInput, 8);
    EXPECT_EQ(bench.Slot().CenterInput, 139);
    EXPECT_EQ(bench.Slot().MaxInput, 247);
    EXPECT_EQ(bench.Slot().CalibrationPoints, result.CalibrationPoints);
    EXPECT_EQ(bench.Slot().Calibration, a.NewCurve());
    EXPECT_EQ(bench.Slot().Calibration[139], 180);

    // Opened again, the saved points are there to keep or to remove.
    CalibrationAssistant again(bench.table, 1);
    ASSERT_EQ(again.Points().size(), 3u);
    EXPECT_EQ(again.Points()[2].what, "saved");
    EXPECT_EQ(again.Result().CalibrationPoints, result.CalibrationPoints);
    for (const PointError& e : again.Errors()) EXPECT_EQ(e.before, e.after);
}

// While a stop is looked for the slot's curve runs straight over the whole
// scale, from one degree at reading 1 to two short of the range at 254,
// and each end of the scale holds an azimuth no other reading holds: a turn
// to an end goes on to the stop. For each centre and an elevation range.
TEST_F(Assistant, ASearchTurnsOnAStraightCurveWithEndsOfTheirOwn) {
    struct Case {
        bool south;
        int16_t range;
    };
    for (const Case c : {Case{true, 360}, Case{false, 360}, Case{true, 90}, Case{false, 450}}) {
        bench.Slot().CenterSouth = c.south;
        bench.Slot().RotationRange = c.range;
        BuildCalibration(bench.table);
        CalibrationAssistant a(bench.table, 1);
        ASSERT_EQ(a.FindStop(bench.table, ScaleEnd::CounterClockwise), "") << c.range;
        const RotorSlot& s = bench.Slot();
        const auto& cal = s.Calibration;
        for (int k = 1; k < kCalibrationSize - 1; ++k) {
            const double straight = 1.0 + (k - 1) * (c.range - 3.0) / 253;
            // Half a degree of rounding, and a fraction for the points.
            EXPECT_NEAR(ScaleOfAzimuth(s, cal[static_cast<size_t>(k)]), straight, 0.8) << c.range << " " << k;
        }
        for (const size_t end : {size_t{0}, size_t{255}}) {
            for (size_t k = 0; k < kCalibrationSize; ++k) {
                if (k != end) {
                    EXPECT_NE(cal[k], cal[end]) << c.range << " south " << c.south << " " << k;
                }
            }
        }
        a.StopTurning(bench.table);
        bench.TickUntilAtRest();
    }
}

// A north-centred slot: the ends are written 180 and 179, the points as the
// table writes them, the centre where the curve passes north.
TEST_F(Assistant, ANorthCentredSlotWritesItsEndsAsItsTableDoes) {
    bench.Slot().CenterSouth = false;
    BuildCalibration(bench.table);
    CalibrationAssistant a(bench.table, 1);
    EXPECT_EQ(a.EndAzimuth(ScaleEnd::CounterClockwise), 180);
    EXPECT_EQ(a.EndAzimuth(ScaleEnd::Clockwise), 179);
    ASSERT_EQ(a.AddPointAt(60, 270, "west"), "");
    ASSERT_EQ(a.AddPointAt(130, 0, "north"), "");
    ASSERT_EQ(a.AddPointAt(190, 90, "east"), "");
    EXPECT_EQ(a.AddPointAt(100, 200, "x"),
              "This point makes the curve go backwards: reading 100 at 200\u00b0 against reading 60 at 270\u00b0");
    EXPECT_EQ(a.Result().CalibrationPoints, "0:180,60:270,130:0,190:90,255:179");
    EXPECT_EQ(a.ProposedCenter(), 130);
    const auto curve = a.NewCurve();
    EXPECT_EQ(curve[60], 270);
    EXPECT_EQ(curve[130], 360);
    EXPECT_EQ(curve[131], 1);
    EXPECT_EQ(curve[255], 179);
}

struct BearingCase {
    const char* typed;
    int16_t range;
    std::optional<double> degrees;
    std::string what;
    std::string problem;
};

// What the operator types as the known bearing: degrees, or the bearing of
// a locator as the go-to entry works it out from the own locator (JO11SL).
TEST(KnownBearings, OfWhatWasTyped) {
    const BearingCase cases[] = {
        {"123.4", 360, 123.4, "typed", ""},
        {" 123,4 ", 360, 123.4, "typed", ""},
        {"45", 90, 45.0, "typed", ""},
        {"jn35aa", 360, 165.0, "JN35AA", ""},
        {"JN35AA LP", 360, 345.0, "JN35AA LP", ""},
        {"", 360, std::nullopt, "", "Type the bearing the antenna is aimed at, a locator or a call"},
        {"", 90, std::nullopt, "", "Type the elevation the antenna is aimed at"},
        {"JN35AA", 90, std::nullopt, "",
         "A locator or call gives a bearing, not an elevation: type the elevation in degrees"},
        {"-5", 360, std::nullopt, "", "Not an azimuth from 0 to 360 or a locator (ZRK.LIB is off for calls)"},
    };
    for (const BearingCase& c : cases) {
        RotorTable t;
        test::EnableWithFileDefaults(t, 1);
        t.Slot(1).RotationRange = c.range;
        const KnownBearing known = KnownBearingOfText(c.typed, t, 1, "/nowhere");
        EXPECT_EQ(known.degrees, c.degrees) << c.typed;
        EXPECT_EQ(known.what, c.what) << c.typed;
        EXPECT_EQ(known.problem, c.problem) << c.typed;
    }
}

TEST(KnownBearings, ACallWithoutTheLibraryFileIsNamedAsTheGoToEntryNamesIt) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    t.UseLibrary = true;
    const KnownBearing known = KnownBearingOfText("DL1ABC", t, 1, "/nowhere");
    EXPECT_FALSE(known.degrees);
    EXPECT_EQ(known.problem, "ZRK.LIB not found in /nowhere");
}

TEST(KnownBearings, OfTheSunAndTheMoon) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    const KnownBearing sun = KnownBearingOfBody("Sun", {231.25, 12.5}, t.Slot(1));
    EXPECT_EQ(sun.degrees, 231.25);
    EXPECT_EQ(sun.what, "Sun");
    const KnownBearing moon = KnownBearingOfBody("Moon", {40, -3.04}, t.Slot(1));
    EXPECT_FALSE(moon.degrees);
    EXPECT_EQ(moon.problem, "The moon is below the horizon (elevation -3\u00b0)");
    t.Slot(1).RotationRange = 90;
    EXPECT_EQ(KnownBearingOfBody("Sun", {231.25, 12.5}, t.Slot(1)).degrees, 12.5) << "an elevation slot";
}

}  // namespace
}  // namespace zrk
