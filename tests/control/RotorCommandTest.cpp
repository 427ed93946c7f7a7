// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "support/RotorFixtures.h"

namespace zrk {
namespace {

// Default South table on slot 1; the three result variables start at a
// marker so that a test sees which outputs were written.
class RotorCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnableWithFileDefaults(t, 1);
        BuildCalibration(t);
    }
    void Command(uint8_t slot, uint8_t code, uint16_t value) {
        // Set again before every command, so a value left by an earlier one cannot pass for an
        // answer. The marker differs from -1, which means refused.
        result = -77;
        out = 7777;
        in = 8888;
        RotorCommand(t, slot, code, value, result, out, in);
    }
    // The cast turns the negative codes into the high values that RotorCommand takes: -1 becomes
    // 65535 and is a stop, -15 becomes 65521 and is the clockwise end, -16 becomes 65520 and is
    // the counter-clockwise end.
    void Move(int16_t value) { Command(1, kMove, static_cast<uint16_t>(value)); }
    RotorSlot& s() { return t.Slot(1); }

    RotorTable t;
    int16_t result = 0;
    uint16_t out = 0, in = 0;
};

TEST_F(RotorCommandTest, MoveToHalfTakesLowestOfEquallyNearEntries) {
    Move(180);
    EXPECT_EQ(result, -77) << "an accepted move writes no result";
    EXPECT_EQ(s().TargetIndex, 126);
    EXPECT_TRUE(s().TurnRight);
    EXPECT_FALSE(s().TurnLeft);
    EXPECT_TRUE(s().ReleaseRequest);
    // BreakTime plus MaxTurnTime, in ticks: the time-out covers the brake's release as well as the
    // turn.
    EXPECT_EQ(s().TurnTimer, 710);
}

TEST_F(RotorCommandTest, RangeEnds) {
    // The refused move goes first, because an accepted one would leave ReleaseRequest set and
    // spoil the check below.
    Move(361);
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(s().ReleaseRequest);
    Move(360);
    EXPECT_EQ(result, -77);
    EXPECT_EQ(s().TargetIndex, 255);
}

TEST_F(RotorCommandTest, MinimumDeltaRefusalsAroundPresentHeading) {
    s().SmoothInput = 70;  // azimuth 100
    // The rows below are worked out from a heading of exactly 100, so a changed table should stop
    // the test here.
    ASSERT_EQ(s().Calibration[70], 100);
    struct {
        int16_t value;
        bool refused;
        int16_t target;
    } cases[] = {{100, true, 70}, {101, true, 71}, {102, true, 71}, {103, true, 72}, {104, false, 73}};
    for (const auto& c : cases) {
        // Cleared so that the flag tells about this row's move alone. A difference of 3 degrees is
        // still refused and 4 is taken, yet the target is written in both cases.
        s().ReleaseRequest = false;
        Move(c.value);
        EXPECT_EQ(result == -1, c.refused) << c.value;
        EXPECT_EQ(s().TargetIndex, c.target) << c.value;
        EXPECT_EQ(s().ReleaseRequest, !c.refused) << c.value;
    }
}

TEST_F(RotorCommandTest, EndMoveIsNeverTooShort) {
    s().SmoothInput = 0;
    Move(-16);
    EXPECT_EQ(result, -77);
    EXPECT_EQ(s().TargetIndex, 0);
    // The direction is left only when the target index lies below the present one; equal indices
    // give right.
    EXPECT_TRUE(s().TurnRight) << "target equals present index";
    s().SmoothInput = 255;
    Move(-15);
    EXPECT_EQ(s().TargetIndex, 255);
    EXPECT_TRUE(s().TurnRight);
    Move(-16);
    EXPECT_TRUE(s().TurnLeft);
    // The move to the clockwise end had set TurnRight, so a new move must also clear the opposite
    // request.
    EXPECT_FALSE(s().TurnRight);
}

TEST_F(RotorCommandTest, ReverseControlSwapsDirection) {
    s().ReverseControl = true;
    s().SmoothInput = 10;
    // From index 10 the target lies higher, which would normally be a right turn; the swap makes
    // it left.
    Move(300);
    EXPECT_TRUE(s().TurnLeft);
    Move(0);
    EXPECT_TRUE(s().TurnRight);
}

TEST_F(RotorCommandTest, LockRefusesMovesButTakesStop) {
    Command(1, kLock, 0);
    EXPECT_EQ(result, -77);
    Move(-1);
    EXPECT_TRUE(s().StopRequest);
    EXPECT_EQ(result, -77);
    Move(200);
    EXPECT_EQ(result, -1);
    // Besides its own work this code clears the lock, which is why the same move to 200 is then
    // taken.
    Command(1, kRecomputeLimits, 0);
    EXPECT_FALSE(s().Lock);
    Move(200);
    EXPECT_EQ(result, -77);
}

TEST_F(RotorCommandTest, ClosingRefusesEverythingButStop) {
    t.Closing = true;
    Move(200);
    EXPECT_EQ(result, -1);
    Move(-15);
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(s().ReleaseRequest);
    Move(-1);
    EXPECT_TRUE(s().StopRequest);
}

TEST_F(RotorCommandTest, ShortMoveDuringTurnMovesTargetOnly) {
    s().SmoothInput = 70;
    Move(300);
    ASSERT_TRUE(s().TurnRight);
    // The heading is 100, so 101 is too short. The -1 does not mean that nothing changed: the turn
    // to 300 now ends at index 71.
    Move(101);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(s().TargetIndex, 71);
    EXPECT_TRUE(s().TurnRight) << "the running turn keeps its request";
}

TEST_F(RotorCommandTest, QueryLookupAndUnknownCodes) {
    s().SmoothInput = 63;
    s().PortByte = 149;
    s().RawInput = 64;
    Command(1, kQuery, 0);
    EXPECT_EQ(result, 90);
    EXPECT_EQ(out, 149);
    EXPECT_EQ(in, 64);

    // Index 0 answers -1 just as 256, past the table's end, does.
    Command(1, kTableLookup, 0);
    EXPECT_EQ(result, -1);
    Command(1, kTableLookup, 255);
    EXPECT_EQ(result, 360);
    Command(1, kTableLookup, 256);
    EXPECT_EQ(result, -1);

    Command(1, 7, 0);
    EXPECT_EQ(result, -77);
    EXPECT_EQ(out, 7777);
}

TEST_F(RotorCommandTest, DisabledAndInvalidSlots) {
    Command(2, kQuery, 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, 7777);
    EXPECT_EQ(in, 8888);
    Command(2, kMove, 100);
    EXPECT_EQ(result, -1);
    // Unlike a disabled slot, which answers -1, a slot number outside the table writes nothing, so
    // callers keep whatever they put in result.
    for (uint8_t slot : {uint8_t{0}, uint8_t{5}, uint8_t{255}}) {
        Command(slot, kQuery, 0);
        EXPECT_EQ(result, -77);
        EXPECT_EQ(out, 7777);
    }
}

TEST_F(RotorCommandTest, EditedLimitsOutsideTableStayInside) {
    // The table's indices run from 0 to 255, so an index taken straight from either limit would
    // fall outside it.
    s().MinInput = -40;
    s().MaxInput = 900;
    Move(200);
    Move(-15);
    Move(-16);
    SUCCEED();
}

}  // namespace
}  // namespace zrk
