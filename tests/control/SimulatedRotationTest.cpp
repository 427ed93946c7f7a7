// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated rotator driven through RotorCommand and ControlTick, from rest
// to a target and back to rest, on a clock stepped by hand.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/CardTick.h"
#include "platform/SimulatedCard.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

// One rotator on slot 1 with its table, card and clock. The card's clock function holds this
// object's address, so a run must stay where it was built and not be copied or moved.
struct SimulatedRun {
    RotorTable t;
    SimulatedCard card{436, 438, 439};
    double now = 0.0;

    explicit SimulatedRun(double startDeg, bool reversedWiring = false) {
        card.SetClock([this] { return now; });
        test::EnableWithFileDefaults(t, 1);
        BuildCalibration(t);
        card.Rotator(1).positionDeg = startDeg;
        card.Rotator(1).reversedWiring = reversedWiring;
        // Wiring and control are swapped together, so the two cancel out and the rotator still
        // turns towards its target.
        t.Slot(1).ReverseControl = reversedWiring;
    }
    void Tick() {
        test::CardTick(t, card);
        // Time moves on after the control step, so the first tick runs at 0. At 6 degrees a second
        // one tick is 0.66 degrees.
        now += 0.110;
    }
    // The heading as the program sees it, from the smoothed reading; the true angle is the card's
    // positionDeg.
    int16_t Heading() { return t.Slot(1).Calibration[t.Slot(1).SmoothInput]; }
    bool Move(int16_t azimuth) {
        int16_t r = 0;
        uint16_t o = 0, i = 0;
        RotorCommand(t, 1, kMove, static_cast<uint16_t>(azimuth), r, o, i);
        return r != -1;
    }
};

class SimulatedRotation : public ::testing::TestWithParam<bool> {};

TEST_P(SimulatedRotation, TurnsToTargetAndEngagesBrake) {
    const bool reversed = GetParam();
    SimulatedRun run(90.0, reversed);
    // A move is refused before the slot has a reading, and the smoothed value needs to settle near
    // 90.
    for (int i = 0; i < 3; ++i) run.Tick();
    ASSERT_NEAR(run.Heading(), 90, 2);
    ASSERT_TRUE(run.Move(200));

    // Record which lines the card saw, in order of change.
    std::vector<uint8_t> lineChanges;
    int ticks = 0;
    while (ticks < 700) {
        run.Tick();
        ++ticks;
        const uint8_t lines = run.t.Slot(1).PortByte & 7;
        // Only changes are kept, so the sequence does not depend on how many ticks a phase lasts.
        if (lineChanges.empty() || lineChanges.back() != lines) lineChanges.push_back(lines);
        // At least two line states must have been seen, or the rest before the turn could be taken
        // for the rest after it.
        if (run.t.Slot(1).BrakeEngaged && !run.t.Slot(1).TurnRight && !run.t.Slot(1).TurnLeft &&
            !run.t.Slot(1).EngageRequest && lineChanges.size() > 1)
            break;
    }
    const uint8_t motor = reversed ? 2 : 4;
    // Bit 1 releases the brake and the motor bit comes on after it; at the end the motor goes off
    // before the brake engages. With normal wiring that reads 1, 5, 1, 0, and reversed 1, 3, 1, 0.
    EXPECT_EQ(lineChanges, (std::vector<uint8_t>{1, uint8_t(1 | motor), 1, 0}));
    // About 110 degrees at 6 degrees a second, plus the brake delays.
    EXPECT_NEAR(ticks, 110 / 6.0 / 0.110 + 20, 15);
    const int step = 2;  // one input step is about 1.4 degrees
    EXPECT_NEAR(run.Heading(), 200, run.t.Slot(1).MinimumDelta + step);
    const double stoppedAt = run.card.Rotator(1).positionDeg;
    for (int i = 0; i < 30; ++i) run.Tick();
    EXPECT_EQ(run.card.Rotator(1).positionDeg, stoppedAt) << "no motion with the brake engaged";
}

INSTANTIATE_TEST_SUITE_P(Wiring, SimulatedRotation, ::testing::Values(false, true));

TEST(SimulatedCard, TurnsOnlyWithBrakeReleasedAndStopsAtEnds) {
    double now = 0;
    SimulatedCard card(436, 438, 439);
    card.SetClock([&] { return now; });
    card.Rotator(2).positionDeg = 350;
    struct {
        uint8_t lines;
        double expected;
    } steps[] = {{4, 350}, {1 | 2 | 4, 350}, {1 | 4, 356}, {1 | 4, 360}, {1 | 4, 360}, {1 | 2, 354}, {2, 354}, {0, 354}};
    for (const auto& step : steps) {
        card.WriteByte(438, static_cast<uint8_t>(128 | 16 | step.lines));  // slot 2
        now += 1.0;
        card.ReadByte(436, 2);
        EXPECT_DOUBLE_EQ(card.Rotator(2).positionDeg, step.expected) << int(step.lines);
    }
    EXPECT_EQ(card.Rotator(1).positionDeg, 180.0) << "other slots stay put";
    // 180 of 360 degrees on a scale of 255 is 127.5, which reads as 128.
    EXPECT_EQ(card.ReadByte(436, 1), 128);
}

TEST(SimulatedCard, InvertedPolarityMatchesMasks) {
    SimulatedRun run(0.0);
    // The masks flip all bits in both directions and have to match the card's inversion before the
    // first tick, or position 0 would not read as 0.
    run.t.MaskXORInput = 255;
    run.t.MaskXOROutput = 255;
    run.card.SetInverted(true, true);
    run.Tick();
    EXPECT_EQ(run.t.Slot(1).RawInput, 0);
    ASSERT_TRUE(run.Move(90));
    // 90 degrees take about 137 ticks, so 200 leaves room for the brake.
    for (int i = 0; i < 200 && (run.t.Slot(1).TurnRight || run.t.Slot(1).EngageRequest); ++i) run.Tick();
    EXPECT_NEAR(run.Heading(), 90, 5);
}

struct PotCase {
    double low, high, bow;
    std::vector<std::pair<double, int>> readings;  // position, reading
};

// The pot of a simulated rotator: stops away from the ends of the scale, and
// a bow that is greatest at mid-travel.
TEST(SimulatedPot, ReadingsAsListed) {
    const PotCase cases[] = {
        {0, 255, 0, {{0, 0}, {90, 64}, {180, 128}, {360, 255}, {-5, 0}, {400, 255}}},
        {8, 247, 0, {{0, 8}, {180, 128}, {360, 247}}},
        // 8 + 239 x (0.5 + 0.05) at mid-travel; 8 + 239 x (0.25 + 0.2 x 0.1875) a quarter in.
        {8, 247, 5, {{0, 8}, {90, 77}, {180, 139}, {360, 247}}},
        {8, 247, -5, {{0, 8}, {180, 116}, {360, 247}}},
        {250, 5, 0, {{0, 250}, {360, 5}}},
    };
    for (const PotCase& c : cases) {
        SimulatedRotator r;
        r.lowStopReading = c.low;
        r.highStopReading = c.high;
        r.bowPercent = c.bow;
        for (const auto& [position, reading] : c.readings)
            EXPECT_EQ(r.ReadingAt(position), reading) << c.low << " " << c.high << " " << c.bow << " at " << position;
    }
}

TEST(SimulatedPot, TheLargestBowStillRisesAllTheWay) {
    for (const double bow : {double{kMaxBowPercent}, -double{kMaxBowPercent}}) {
        SimulatedRotator r;
        r.bowPercent = bow;
        for (double p = 0; p < 360; p += 0.1) ASSERT_LE(r.ReadingAt(p), r.ReadingAt(p + 0.1)) << bow << " at " << p;
    }
}

// A turn to an end of a scale that reaches beyond the stop runs until the
// stall watch sees the reading stand still against the stop.
TEST(SimulatedPot, ATurnToTheEndStallsAtAStopInsideTheScale) {
    SimulatedRun run(20.0);
    run.card.Rotator(1).lowStopReading = 8;
    run.card.Rotator(1).highStopReading = 247;
    run.card.Rotator(1).bowPercent = 5;
    run.Tick();
    ASSERT_TRUE(run.Move(static_cast<int16_t>(kMoveCcwEnd)));
    int ticks = 0;
    while (ticks < 700 && (run.t.Slot(1).TurnLeft || !run.t.Slot(1).BrakeEngaged)) {
        run.Tick();
        ++ticks;
    }
    EXPECT_EQ(run.card.Rotator(1).positionDeg, 0.0);
    EXPECT_EQ(run.t.Slot(1).RawInput, 8);
    EXPECT_TRUE(run.t.Slot(1).StalledLeft);
    EXPECT_LT(ticks, 20 / 6.0 / 0.110 + run.t.Slot(1).StallTime + 3 * run.t.Slot(1).BreakTime);
}

}  // namespace
}  // namespace zrk
