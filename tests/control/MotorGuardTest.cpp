// SPDX-License-Identifier: GPL-3.0-or-later
// What keeps a motor from running on: turns to the ends of the scale that
// arrive, the stall watch, the pause before a reversal, the time-out after
// the program stood still, and no move before the first reading. On the
// simulated card, on a clock stepped by hand.
#include <gtest/gtest.h>

#include "control/MoveRules.h"
#include "io/ProgramDrives.h"
#include "platform/SimulatedCard.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

constexpr double kTickSeconds = 0.110;

class CardRun {
public:
    explicit CardRun(std::initializer_list<int> slots) {
        card.SetClock([this] { return now; });
        for (int n : slots) test::EnableWithFileDefaults(t, n);
        BuildCalibration(t);
        ResetRotorState(t, card);
    }
    // One tick after `periods` tick periods of the clock.
    void Tick(int periods = 1) {
        now += periods * kTickSeconds;
        ControlTick(t, drives, periods);
    }
    // Ticks until slot n has been served once.
    void Serve(int n) {
        for (int i = 0; i < kSlotCount && t.ServedRotor != n; ++i) Tick();
        Tick();
    }
    int16_t Move(int slot, uint16_t value) {
        int16_t result = 0;
        uint16_t out = 0, in = 0;
        RotorCommand(t, static_cast<uint8_t>(slot), kMove, value, result, out, in);
        return result;
    }
    bool MotorOn(int slot) { return card.Rotator(slot).left || card.Rotator(slot).right; }
    // Ticks while slot's motor is on, at most `limit`; how many it ran.
    int RunWhileMotorOn(int slot, int limit) {
        int ticks = 0;
        while (ticks < limit && (MotorOn(slot) || !t.Slot(slot).BrakeEngaged)) {
            Tick();
            if (MotorOn(slot)) ++ticks;
        }
        return ticks;
    }

    RotorTable t;
    SimulatedCard card{436, 438, 439};
    ProgramDrives drives{t, card};
    double now = 0.0;
};

// The smoothed reading never reaches 255 (254.5 rounds to 254) nor gets
// below 0: a turn to either end arrives on the raw reading, not at the
// time-out, with the stall watch off.
TEST(MotorGuard, ATurnToAnEndArrivesThere) {
    struct Case {
        int16_t smooth;
        uint16_t end;
        bool reversed;
    } cases[] = {{0, kMoveCwEnd, false}, {1, kMoveCwEnd, false}, {3, kMoveCwEnd, false},
                 {0, kMoveCcwEnd, false}, {1, kMoveCcwEnd, false}, {1, kMoveCwEnd, true},
                 {1, kMoveCcwEnd, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Smooth " << c.smooth << (c.end == kMoveCwEnd ? " cw" : " ccw")
                                        << (c.reversed ? " reversed" : ""));
        CardRun run({1});
        RotorSlot& s = run.t.Slot(1);
        s.Smooth = c.smooth;
        s.StallTime = 0;
        s.ReverseControl = c.reversed;
        run.card.Rotator(1).reversedWiring = c.reversed;
        run.card.Rotator(1).positionDeg = 300;
        for (int i = 0; i < 30; ++i) run.Tick();  // the smoothed reading settles
        ASSERT_NE(run.Move(1, c.end), -1);
        run.Tick();
        const int ran = run.RunWhileMotorOn(1, 800);
        const double at = run.card.Rotator(1).positionDeg;
        const bool clockwiseEnd = (c.end == kMoveCwEnd);
        EXPECT_NEAR(at, clockwiseEnd ? 360.0 : 0.0, 1.0);
        // 60 or 300 degrees at 6 degrees a second, plus a few ticks.
        const double travel = clockwiseEnd ? 60.0 : 300.0;
        EXPECT_LT(ran, travel / 6.0 / kTickSeconds + 10) << "the motor ran against the stop";
        EXPECT_TRUE(run.t.Slot(1).BrakeEngaged);
    }
}

// A jammed rotator: the motor stops StallTime after the reading last
// moved, and further moves that way are refused until a move back or a
// stop.
TEST(MotorGuard, AStalledMotorStopsAndThatWayIsRefused) {
    for (int16_t stallTime : {int16_t{0}, int16_t{20}, kDefaultStallTime}) {
        SCOPED_TRACE(testing::Message() << "StallTime " << stallTime);
        CardRun run({1});
        run.t.Slot(1).StallTime = stallTime;
        run.t.Slot(1).MaxTurnTime = 200;
        run.card.Rotator(1).positionDeg = 90;
        run.Tick();
        ASSERT_NE(run.Move(1, 200), -1);
        run.Tick();
        for (int i = 0; i < 20; ++i) run.Tick();  // the motor is on and the rotator turns
        ASSERT_TRUE(run.card.Rotator(1).right);
        run.card.Rotator(1).speedDegPerSec = 0;   // jammed
        const int ran = run.RunWhileMotorOn(1, 400);
        if (stallTime == 0) {
            EXPECT_GT(ran, 150) << "without the stall watch only the time-out ends it";
            continue;
        }
        // The reading last moved up to two ticks before the jam (a step is
        // 1.4 degrees), and the stop comes at the next served tick.
        EXPECT_LE(ran, stallTime + 1);
        EXPECT_GE(ran, stallTime - 3);
        EXPECT_EQ(CheckMove(run.t, 1, 250), MoveVerdict::Stalled);
        EXPECT_EQ(run.Move(1, kMoveCwEnd), -1);
        EXPECT_FALSE(run.t.Slot(1).TurnRight);
        EXPECT_EQ(CheckMove(run.t, 1, 20), MoveVerdict::Ok) << "the way back";
        run.Move(1, kMoveStop);
        EXPECT_EQ(CheckMove(run.t, 1, 250), MoveVerdict::Ok) << "a stop clears it";
    }
}

// A motor that stood against a jam for most of StallTime and is sent back
// the other way at once: the reversal starts the watch over, so the turn
// back is not taken for a stall before the reading has had time to move.
TEST(MotorGuard, AReversalStartsTheStallWatchOver) {
    CardRun run({1});
    run.t.Slot(1).StallTime = 20;
    run.t.Slot(1).ReverseDelay = 0;  // the motor reverses at once
    run.card.Rotator(1).positionDeg = 90;
    run.Tick();
    ASSERT_NE(run.Move(1, 200), -1);
    for (int i = 0; i < 20; ++i) run.Tick();
    ASSERT_TRUE(run.card.Rotator(1).right);
    run.card.Rotator(1).speedDegPerSec = 0;
    for (int i = 0; i < 18; ++i) run.Tick();
    ASSERT_TRUE(run.card.Rotator(1).right) << "not yet a stall";
    run.card.Rotator(1).speedDegPerSec = 6;
    ASSERT_NE(run.Move(1, 20), -1);
    for (int i = 0; i < 10; ++i) run.Tick();
    EXPECT_TRUE(run.card.Rotator(1).left);
    EXPECT_FALSE(run.t.Slot(1).StalledLeft);
}

// A reversal: with ReverseDelay the running line goes off, the brake stays
// released for that many ticks, then the other line comes on; without it the
// lines change over in one tick.
TEST(MotorGuard, AReversalPausesForReverseDelay) {
    for (int16_t delay : {int16_t{0}, int16_t{6}}) {
        SCOPED_TRACE(testing::Message() << "ReverseDelay " << delay);
        CardRun run({1});
        run.t.Slot(1).ReverseDelay = delay;
        run.card.Rotator(1).positionDeg = 180;
        run.Tick();
        ASSERT_NE(run.Move(1, 300), -1);
        for (int i = 0; i < 20; ++i) run.Tick();
        ASSERT_TRUE(run.card.Rotator(1).right);
        ASSERT_NE(run.Move(1, 20), -1);
        int pause = 0;
        bool overlap = false;
        for (int i = 0; i < 20 && !run.card.Rotator(1).left; ++i) {
            run.Tick();
            const SimulatedRotator& r = run.card.Rotator(1);
            overlap = overlap || (r.left && r.right);
            if (!r.left && !r.right) {
                EXPECT_TRUE(r.brakeReleased) << "the brake stays released during the pause";
                ++pause;
            }
        }
        EXPECT_TRUE(run.card.Rotator(1).left);
        EXPECT_FALSE(run.card.Rotator(1).right);
        EXPECT_FALSE(overlap);
        EXPECT_EQ(pause, delay);
    }
}

// The program stood still (stopped, a frozen thread) longer than the
// time-out: the first tick after it stops every motor that has outlived it,
// whichever slot that tick serves; a shorter stand-still stops none.
TEST(MotorGuard, AfterTheProgramStoodStillTheTimeOutHolds) {
    for (int periods : {100, 670, 5000}) {
        SCOPED_TRACE(testing::Message() << periods << " tick periods");
        CardRun run({1, 2, 3});
        for (int n = 1; n <= 3; ++n) {
            run.t.Slot(n).StallTime = 0;
            run.card.Rotator(n).speedDegPerSec = 0.01;  // far from the target all along
            run.card.Rotator(n).positionDeg = 100;
        }
        for (int i = 0; i < 3; ++i) run.Tick();
        for (int n = 1; n <= 3; ++n) ASSERT_NE(run.Move(n, 300), -1);
        for (int i = 0; i < 40; ++i) run.Tick();
        for (int n = 1; n <= 3; ++n) ASSERT_TRUE(run.MotorOn(n));
        run.Tick(periods);
        // 40 ticks and the stand-still since the move, against BreakTime +
        // MaxTurnTime = 710.
        const bool outlived = 40 + periods >= 710;
        for (int n = 1; n <= 3; ++n) EXPECT_EQ(run.MotorOn(n), !outlived) << "slot " << n;
    }
}

// A rotator jammed while the program stood still: the first tick after it
// also stops a motor whose stall watch ran out meanwhile, whichever slot
// that tick serves.
TEST(MotorGuard, AfterTheProgramStoodStillTheStallWatchHolds) {
    CardRun run({1, 2});
    for (int n : {1, 2}) {
        run.t.Slot(n).StallTime = 20;
        run.card.Rotator(n).positionDeg = 100;
    }
    run.Serve(2);
    for (int n : {1, 2}) ASSERT_NE(run.Move(n, 300), -1);
    for (int i = 0; i < 20; ++i) run.Tick();
    ASSERT_TRUE(run.MotorOn(1) && run.MotorOn(2));
    run.card.Rotator(2).speedDegPerSec = 0;
    while (run.t.ServedRotor != 1) run.Tick();
    run.Tick(30);
    EXPECT_FALSE(run.MotorOn(2)) << "slot 2 stalled meanwhile";
    EXPECT_TRUE(run.MotorOn(1)) << "slot 1 turned on meanwhile";
}

// A move before the slot's first served tick has no heading to start from:
// refused, and taken once the slot has been served.
TEST(MotorGuard, NoMoveBeforeTheFirstReading) {
    CardRun run({1, 2});
    run.card.Rotator(2).positionDeg = 300;
    for (int n : {1, 2}) ASSERT_FALSE(run.t.Slot(n).HasReading);
    EXPECT_EQ(run.Move(2, 100), -1);
    EXPECT_EQ(CheckMove(run.t, 2, 100), MoveVerdict::NoReading);
    EXPECT_FALSE(run.t.Slot(2).ReleaseRequest);
    run.Serve(1);
    EXPECT_EQ(CheckMove(run.t, 2, 100), MoveVerdict::NoReading) << "slot 1's reading is not slot 2's";
    run.Serve(2);
    ASSERT_NE(run.Move(2, 100), -1);
    EXPECT_TRUE(run.t.Slot(2).TurnLeft) << "from 300 to 100 is a turn to the left";
}

}  // namespace
}  // namespace zrk
