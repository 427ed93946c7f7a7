// SPDX-License-Identifier: GPL-3.0-or-later
// The move rules that every way of steering shares: why a move is refused,
// in the order RotorCommand tests it; and what the close sequence waits for.
#include <gtest/gtest.h>

#include <functional>

#include "control/MoveRules.h"
#include "hamlib/FakeController.h"
#include "io/ProgramDrives.h"
#include "support/FakePorts.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

// The fixture sets slot 1's reading by hand, so a verdict or a command can be asked for without a
// card or a tick. Slot 2 stays disabled, which the empty slot cases rely on.
class MoveRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnableWithFileDefaults(t, 1);
        BuildCalibration(t);
        // The tested values are picked around this heading: 90 lies to the left, 250 to the right,
        // 183 is 2 degrees off and 186 is 5. Another heading here would change the verdicts that
        // the table expects.
        t.Slot(1).SmoothInput = 128;  // heading 181
    }
    int16_t Command(int slot, uint16_t value) {
        // An accepted move writes no result, so it has to start at something other than -1, the
        // mark of a refusal.
        int16_t result = 0;
        uint16_t out = 0, in = 0;
        RotorCommand(t, static_cast<uint8_t>(slot), kMove, value, result, out, in);
        return result;
    }
    RotorTable t;
};

// Cases that break two rules at once pin the order: a lock is reported before closing, a bad range
// or a missing reading, and a short move before a stall. A stop gets past a lock, closing and a
// missing reading, but not past a disabled slot.
TEST_F(MoveRulesTest, VerdictsInTheOrderRotorCommandTests) {
    struct Case {
        const char* what;
        // Run on the case's own copy of the table, just before the check.
        std::function<void(RotorTable&)> setUp;
        int slot;
        uint16_t value;
        MoveVerdict verdict;
    } cases[] = {
        {"a turn", [](RotorTable&) {}, 1, 90, MoveVerdict::Ok},
        {"an end", [](RotorTable&) {}, 1, kMoveCwEnd, MoveVerdict::Ok},
        {"an empty slot", [](RotorTable&) {}, 2, 90, MoveVerdict::Disabled},
        {"an empty slot's stop", [](RotorTable&) {}, 2, kMoveStop, MoveVerdict::Disabled},
        {"no such slot", [](RotorTable&) {}, 5, 90, MoveVerdict::Disabled},
        {"locked", [](RotorTable& r) { r.Slot(1).Lock = true; }, 1, 90, MoveVerdict::Locked},
        {"locked, a stop", [](RotorTable& r) { r.Slot(1).Lock = true; }, 1, kMoveStop, MoveVerdict::Ok},
        {"closing", [](RotorTable& r) { r.Closing = true; }, 1, 90, MoveVerdict::Closing},
        {"closing, an end", [](RotorTable& r) { r.Closing = true; }, 1, kMoveCcwEnd, MoveVerdict::Closing},
        {"closing, a stop", [](RotorTable& r) { r.Closing = true; }, 1, kMoveStop, MoveVerdict::Ok},
        {"locked and closing", [](RotorTable& r) { r.Slot(1).Lock = r.Closing = true; }, 1, 90, MoveVerdict::Locked},
        {"locked beats out of range", [](RotorTable& r) { r.Slot(1).Lock = true; }, 1, 400, MoveVerdict::Locked},
        {"beyond the range", [](RotorTable&) {}, 1, 361, MoveVerdict::OutOfRange},
        {"a negative range", [](RotorTable& r) { r.Slot(1).RotationRange = -1; }, 1, 0, MoveVerdict::OutOfRange},
        {"within MinimumDelta", [](RotorTable&) {}, 1, 183, MoveVerdict::TooShort},
        {"just past MinimumDelta", [](RotorTable&) {}, 1, 186, MoveVerdict::Ok},
        {"no reading yet", [](RotorTable& r) { r.Slot(1).HasReading = false; }, 1, 90, MoveVerdict::NoReading},
        {"no reading yet, an end", [](RotorTable& r) { r.Slot(1).HasReading = false; }, 1, kMoveCwEnd,
         MoveVerdict::NoReading},
        {"no reading yet, a stop", [](RotorTable& r) { r.Slot(1).HasReading = false; }, 1, kMoveStop,
         MoveVerdict::Ok},
        {"locked beats no reading", [](RotorTable& r) { r.Slot(1).Lock = true; r.Slot(1).HasReading = false; }, 1,
         90, MoveVerdict::Locked},
        {"stalled turning right, right again", [](RotorTable& r) { r.Slot(1).StalledRight = true; }, 1, 250,
         MoveVerdict::Stalled},
        {"stalled turning right, the clockwise end", [](RotorTable& r) { r.Slot(1).StalledRight = true; }, 1,
         kMoveCwEnd, MoveVerdict::Stalled},
        {"stalled turning right, back left", [](RotorTable& r) { r.Slot(1).StalledRight = true; }, 1, 90,
         MoveVerdict::Ok},
        {"stalled turning left, left again", [](RotorTable& r) { r.Slot(1).StalledLeft = true; }, 1, 90,
         MoveVerdict::Stalled},
        {"stalled turning left, reversed wiring", [](RotorTable& r) {
             // The stall flags follow the motor line, not the compass direction. From 181 to 250
             // is clockwise, but ReverseControl swaps the lines, so the move would use the left
             // one, which has stalled.
             r.Slot(1).StalledLeft = true;
             r.Slot(1).ReverseControl = true;
         }, 1, 250, MoveVerdict::Stalled},
        {"stalled, too short beats it", [](RotorTable& r) { r.Slot(1).StalledRight = true; }, 1, 183,
         MoveVerdict::TooShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy keeps a lock, a stall or a closing flag of one case out of the next.
        RotorTable r = t;
        c.setUp(r);
        EXPECT_EQ(CheckMove(r, c.slot, c.value), c.verdict);
    }
}

// Whatever the heading and target, CheckMove says Ok exactly when
// RotorCommand takes the move, so a caller that reports refusals never
// tells a different story from the one the rotor acts on.
TEST_F(MoveRulesTest, OkExactlyWhenRotorCommandTakesTheMove) {
    // The wiring matters to the sweep because it decides which turn request a move sets, while
    // acceptance must agree between the two functions either way.
    for (bool reverse : {false, true}) {
        // These are input indices, not degrees: both ends of the scale, places close to them, and
        // the middle, where 128 stands for 181 degrees.
        for (int heading : {0, 3, 127, 128, 250, 255}) {
            // Running on to 365 takes in refusals beyond the 360 degree range as well as those for
            // a move that is too short.
            for (int value = 0; value <= 365; value += 1) {
                for (uint16_t v : {static_cast<uint16_t>(value), kMoveCcwEnd, kMoveCwEnd}) {
                    RotorTable r = t;
                    r.Slot(1).ReverseControl = reverse;
                    r.Slot(1).SmoothInput = static_cast<uint8_t>(heading);
                    // The verdict has to be taken first, since RotorCommand changes the table it
                    // works on, such as TargetIndex and the turn requests.
                    const MoveVerdict verdict = CheckMove(r, 1, v);
                    int16_t result = 0;
                    uint16_t out = 0, in = 0;
                    RotorCommand(r, 1, kMove, v, result, out, in);
                    ASSERT_EQ(verdict == MoveVerdict::Ok, result != -1)
                        << "heading index " << heading << " value " << v << " reverse " << reverse;
                }
            }
        }
    }
}

// A refusal as too short comes after the target has been written, so a running turn ends at the
// new target. No tick runs here, so the heading stays 181 and 183 is 2 degrees away.
TEST_F(MoveRulesTest, ARefusedShortMoveStillMovesTheTargetOfATurn) {
    ASSERT_NE(Command(1, 90), -1);
    const int16_t farTarget = t.Slot(1).TargetIndex;
    ASSERT_EQ(Command(1, 183), -1);
    EXPECT_NE(t.Slot(1).TargetIndex, farTarget);
    // PlanMove gives the expected index, so the test does not depend on the exact layout of the
    // calibration table.
    EXPECT_EQ(t.Slot(1).TargetIndex, PlanMove(t, 1, 183).targetIndex);
    // Refusals for other reasons leave it.
    const int16_t shortTarget = t.Slot(1).TargetIndex;
    // 400 is beyond the range, a refusal that comes before the target is touched.
    ASSERT_EQ(Command(1, 400), -1);
    EXPECT_EQ(t.Slot(1).TargetIndex, shortTarget);
}

// The expected limits fit the longest BreakTime plus 2 ticks for each enabled slot plus 2 more,
// and never less than 10. For {10, 30} that is 30 + 4 + 2 = 36; for {0} the sum is 4, so the floor
// of 10 holds.
TEST(CloseWait, LimitCoversTheLongestBrakeAndEverySlotsTurn) {
    struct Case {
        std::vector<int> brakeTimes;  // of the enabled slots
        int limit;
    } cases[] = {
        {{}, 10},
        {{0}, 10},
        {{6}, 10},
        {{10}, 14},
        {{10, 30}, 36},
        {{2, 2, 2, 40}, 50},
    };
    for (const Case& c : cases) {
        RotorTable t;
        // Slots are filled from 1 upwards, and those past the end of the list stay disabled and
        // add nothing to the limit.
        for (size_t i = 0; i < c.brakeTimes.size(); ++i) {
            test::EnableWithFileDefaults(t, static_cast<int>(i + 1));
            t.Slot(static_cast<int>(i + 1)).BreakTime = static_cast<int16_t>(c.brakeTimes[i]);
        }
        EXPECT_EQ(CloseWaitLimit(t), c.limit) << "slots " << c.brakeTimes.size();
    }
}

TEST(CloseWait, AtRestAsEachSlotsDriveTells) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    test::EnableWithFileDefaults(t, 2);
    t.Slot(2).Drive = DriveKind::Hamlib;
    test::FakePorts ports;
    test::FakeController controller;
    ProgramDrives drives(t, ports);
    drives.Controller(2).Attach(&controller);
    EXPECT_TRUE(AllSlotsAtRest(t, drives));

    struct Case {
        const char* what;
        std::function<void()> change;
        bool atRest;
    } cases[] = {
        {"card brake released", [&] { t.Slot(1).BrakeEngaged = false; }, false},
        {"card brake to be engaged", [&] { t.Slot(1).EngageRequest = true; }, false},
        {"card turning", [&] { t.Slot(1).TurnLeft = true; }, false},
        {"card release asked", [&] { t.Slot(1).ReleaseRequest = true; }, false},
        {"controller turning", [&] { t.Slot(2).TurnRight = true; }, false},
        {"controller stop not yet handed over", [&] { t.Slot(2).StopRequest = true; }, false},
        {"controller stop not yet delivered", [&] { controller.reading.commandPending = true; }, false},
        {"an undelivered stop to a controller that does not answer",
         [&] { controller.reading = {false, 0.0, 0, true}; }, true},
        // A card brake flag on a controller slot does not count: it has none.
        {"controller slot's brake flag", [&] { t.Slot(2).BrakeEngaged = false; }, true},
        {"a disabled slot turning", [&] { t.Slot(3).TurnLeft = true; }, true},
    };
    const RotorTable rest = t;
    for (const Case& c : cases) {
        t = rest;
        controller.reading = {true, 0.0, 0, false};
        c.change();
        EXPECT_EQ(AllSlotsAtRest(t, drives), c.atRest) << c.what;
    }
}

}  // namespace
}  // namespace zrk
