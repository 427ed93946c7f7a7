// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "support/CardTick.h"
#include "io/PcioText.h"
#include "support/FakePorts.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

using test::FakePorts;
using test::PortEvent;

// Runs control ticks on a RotorTable against fake ports that record reads and writes, then checks
// the output bytes, requests and timers. Enable prepares a slot and its calibration, Move issues a
// command, and the following Tick calls act on it, serving at most one slot per tick. Table and
// ports keep their state between ticks of a test, so a new ports.input counts from the next tick
// on. In the recorded events the input read comes first and carries the slot number; output bytes
// go to 438 and init bytes to 439.
class ControlTickTest : public ::testing::Test {
protected:
    void Enable(int slot) {
        test::EnableWithFileDefaults(t, slot);
        BuildCalibration(t);
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) test::CardTick(t, ports);
    }
    // A value of -1 goes through the uint16_t cast as 65535 and asks for a stop. The result code
    // is kept in lastResult, where -1 means the move was refused.
    void Move(int slot, int16_t value) {
        int16_t r = 0;
        uint16_t o = 0, i = 0;
        RotorCommand(t, static_cast<uint8_t>(slot), kMove, static_cast<uint16_t>(value), r, o, i);
        lastResult = r;
    }
    RotorTable t;
    FakePorts ports;
    int16_t lastResult = 0;
};

// With Smooth = 1 the old value and the new reading weigh the same: (100 + 101) / 2 is 100.5 and
// goes down to 100, while 101.5 goes up to 102.
TEST_F(ControlTickTest, SmoothingRoundsHalvesToEven) {
    Enable(1);
    t.Slot(1).Smooth = 1;
    t.Slot(1).SmoothInput = 100;
    ports.input = 101;
    Tick();
    EXPECT_EQ(t.Slot(1).SmoothInput, 100);  // 100.5
    t.Slot(1).SmoothInput = 101;
    ports.input = 102;
    Tick();
    EXPECT_EQ(t.Slot(1).SmoothInput, 102);  // 101.5
}

TEST_F(ControlTickTest, SmoothFiveFromStart) {
    Enable(1);
    t.Slot(1).Smooth = 5;
    ports.input = 128;
    std::vector<int> seen;
    for (int i = 0; i < 9; ++i) {
        Tick();
        seen.push_back(t.Slot(1).SmoothInput);
    }
    // The values fit (5 * old + 128) / 6, rounded at each tick: 128 / 6 gives 21, then (105 + 128)
    // / 6 gives 39. Rounding feeds into the next step, so the order of operations matters.
    EXPECT_EQ(seen, (std::vector<int>{21, 39, 54, 66, 76, 85, 92, 98, 103}));
}

// Smooth + 1 is the divisor of the average, so -1 makes it zero; the expected result is the plain
// reading.
TEST_F(ControlTickTest, SmoothMinusOneDoesNotTrap) {
    Enable(1);
    t.Slot(1).Smooth = -1;
    ports.input = 77;
    Tick(3);
    EXPECT_EQ(t.Slot(1).SmoothInput, 77);
}

TEST_F(ControlTickTest, OutputBytes) {
    // The expected byte is 128 plus 16 for each slot above the first, combined with outState and
    // then XORed with the mask. Slot 2 with state 5 gives 144 + 5 = 149, and mask 255 turns that
    // into 106. In outState, 1 releases the brake, 2 turns left and 4 turns right.
    struct {
        int slot;
        uint8_t outState;
        uint8_t mask;
        uint8_t expected;
    } cases[] = {{1, 0, 0, 128}, {2, 5, 0, 149}, {2, 5, 255, 106}, {3, 3, 0, 163}, {4, 0, 0, 176}, {1, 0, 255, 127}};
    for (const auto& c : cases) {
        RotorTable fresh;
        t = fresh;
        // WrittenTo is compared as a whole list below, so bytes from the previous case must be
        // gone.
        ports.events.clear();
        Enable(c.slot);
        // Points the tick straight at the slot under test; otherwise the first tick could fall on
        // a disabled one.
        t.ServedRotor = static_cast<int16_t>(c.slot);
        t.MaskXOROutput = c.mask;
        // The lines as a turn leaves them; the tick keeps them while the
        // brake timer runs.
        auto& s = t.Slot(c.slot);
        s.OutState = c.outState;
        s.BrakeReleased = c.outState & 1;
        s.BrakeEngaged = !s.BrakeReleased;
        s.TurnLeft = c.outState & 2;
        s.TurnRight = c.outState & 4;
        s.TurnTimer = 100;
        s.BrakeTimer = 5;
        // Keeps the target ahead of reading 100 in either direction, so that arrival doesn't clear
        // the turn line during the tick.
        s.TargetIndex = s.TurnRight ? 200 : 0;
        ports.input = 100;
        Tick();
        EXPECT_EQ(ports.WrittenTo(438), std::vector<uint8_t>{c.expected}) << "slot " << c.slot;
        EXPECT_EQ(s.PortByte, c.expected);
    }
}

TEST_F(ControlTickTest, RoundRobinSkipsDisabledSlotsAndWrapsToOne) {
    Enable(2);
    Enable(3);
    std::vector<int> served;
    for (int i = 0; i < 6; ++i) {
        ports.events.clear();
        Tick();
        served.push_back(ports.events.empty() ? 0 : ports.events.front().slot);
    }
    // Disabled slot 1 still costs one idle tick, shown as 0, when the round starts or wraps;
    // disabled slot 4 costs none.
    EXPECT_EQ(served, (std::vector<int>{0, 2, 3, 0, 2, 3}));
}

TEST_F(ControlTickTest, NoSlotEnabledTouchesNoPort) {
    Tick(10);
    EXPECT_TRUE(ports.events.empty());
}

TEST_F(ControlTickTest, BrakeMotorArrivalEngageSequence) {
    Enable(1);
    const int B = 4;
    t.Slot(1).BreakTime = B;
    ports.input = 50;
    // Takes in reading 50 before the move, so index 126 lies above it and the turn goes right.
    Tick();
    Move(1, 180);  // TargetIndex 126, a right turn
    ASSERT_TRUE(t.Slot(1).TurnRight);
    auto lastByte = [&] { return ports.WrittenTo(438).back(); };

    Tick();  // tick 1: brake release
    EXPECT_EQ(lastByte(), 128 | 1);
    EXPECT_EQ(t.Slot(1).BrakeTimer, B);
    for (int i = 2; i <= B; ++i) {
        Tick();
        EXPECT_EQ(lastByte(), 128 | 1) << "tick " << i;
    }
    Tick();  // tick 1 + B: motor on
    EXPECT_EQ(lastByte(), 128 | 1 | 4);
    ports.input = 125;
    Tick();
    EXPECT_EQ(lastByte(), 128 | 1 | 4);
    ports.input = 126;  // arrival: SmoothInput >= TargetIndex
    Tick();
    EXPECT_EQ(lastByte(), 128 | 1);
    EXPECT_FALSE(t.Slot(1).TurnRight);
    EXPECT_TRUE(t.Slot(1).EngageRequest);
    for (int i = 1; i < B; ++i) {
        Tick();
        EXPECT_EQ(lastByte(), 128 | 1);
    }
    // The brake stays released for B ticks counted from arrival, so the rotor can run down before
    // the brake grips.
    Tick();  // B ticks later: brake engaged
    EXPECT_EQ(lastByte(), 128);
    EXPECT_TRUE(t.Slot(1).BrakeEngaged);
    EXPECT_EQ(t.Slot(1).BrakeTimer, B);
}

TEST_F(ControlTickTest, ZeroBreakTimeReleasesAndDrivesInOneTick) {
    Enable(1);
    t.Slot(1).BreakTime = 0;
    Move(1, 180);
    Tick();
    EXPECT_EQ(ports.WrittenTo(438).back(), 128 | 1 | 4);
}

TEST_F(ControlTickTest, TimeOutAfter709TicksWithDefaults) {
    Enable(1);
    t.Slot(1).StallTime = 0;  // the reading stands still here
    ports.input = 10;
    Tick();
    Move(1, 300);
    int stoppedAt = 0;
    // The reading stays at 10, so arrival can't end the turn. If nothing stops it within 800
    // ticks, stoppedAt stays 0 and the check fails.
    for (int tick = 1; tick <= 800 && !stoppedAt; ++tick) {
        Tick();
        if (!t.Slot(1).TurnRight) stoppedAt = tick;
    }
    EXPECT_EQ(stoppedAt, 709);
}

// Stopping differs by direction: a right turn ends when the reading equals the target index, a
// left turn only once it is below it, here at 98 for target 99.
TEST_F(ControlTickTest, ArrivalIsOneStepPastTheTargetToTheLeft) {
    Enable(1);
    t.Slot(1).BreakTime = 0;
    ports.input = 200;
    Tick();
    Move(1, 141);  // entry 100 holds 143, 99 holds 141
    ASSERT_TRUE(t.Slot(1).TurnLeft);
    ASSERT_EQ(t.Slot(1).TargetIndex, 99);
    ports.input = 99;
    Tick();
    EXPECT_TRUE(t.Slot(1).TurnLeft) << "a left turn runs while SmoothInput >= TargetIndex";
    ports.input = 98;
    Tick();
    EXPECT_FALSE(t.Slot(1).TurnLeft);
}

// The request must be consumed by the tick even though nothing turns; left pending, it could end a
// later move.
TEST_F(ControlTickTest, StopWithoutTurnIsDropped) {
    Enable(1);
    Move(1, -1);
    Tick();
    EXPECT_FALSE(t.Slot(1).StopRequest);
    EXPECT_FALSE(t.Slot(1).EngageRequest);
}

TEST_F(ControlTickTest, LockCutsAllLinesAtOnce) {
    Enable(1);
    t.Slot(1).BreakTime = 0;
    Move(1, 300);
    Tick();
    ASSERT_EQ(ports.WrittenTo(438).back(), 128 | 5);
    t.Slot(1).Lock = true;
    Tick();
    EXPECT_EQ(ports.WrittenTo(438).back(), 128);
    EXPECT_TRUE(t.Slot(1).BrakeEngaged);
}

TEST_F(ControlTickTest, AgainWritesByteTwiceInitBytesThenByte) {
    Enable(1);
    t.Init = "$90,3";
    t.InitBytes = {144, 3};
    t.Again = true;
    ports.input = 5;
    // The whole event list is compared, so the order counts: the read, the output byte twice, both
    // init bytes, and the output byte once more.
    Tick();
    const std::vector<PortEvent> expected = {
        {false, 436, 5, 1}, {true, 438, 128, 0}, {true, 438, 128, 0},
        {true, 439, 144, 0}, {true, 439, 3, 0},  {true, 438, 128, 0}};
    EXPECT_EQ(ports.events, expected);
}

TEST_F(ControlTickTest, InputMaskInverts) {
    Enable(1);
    t.MaskXORInput = 255;
    ports.input = 0;
    Tick();
    EXPECT_EQ(t.Slot(1).RawInput, 255);
}

TEST_F(ControlTickTest, PcioModeTouchesNoPortAndBuildsText) {
    Enable(1);
    Enable(2);
    t.UsePCIO = true;
    t.pcioPort = 12;
    t.pcio.PcioInput = {40, 200};
    t.pcio.PcioInputTaken = {true, true};
    // Default bit numbers 0: every mask is bit 0, which the slot number in
    // bits 0 and 1 overwrites on every tick.
    for (int n : {1, 2}) t.Slot(n).Bitcw = t.Slot(n).Bitccw = t.Slot(n).BitReleaseBreak = 1;
    Tick();
    // The text is three-digit fields: port 12, the output byte, then 123. The byte goes from 1 to
    // 2 on the next tick, not to 3, so the slot bits are replaced and not ORed in.
    EXPECT_EQ(t.pcio.PcioSendText, "012001123");
    EXPECT_EQ(t.Slot(1).RawInput, 40);
    EXPECT_EQ(t.Slot(1).OutState, 0);
    Tick();
    EXPECT_EQ(t.Slot(2).RawInput, 200);
    EXPECT_EQ(t.pcio.PcioSendText, "012002123");
    EXPECT_TRUE(ports.events.empty());

    // Bits above the slot number survive: 128 with slot 1 in the low bits becomes 129.
    t.pcio.PcioOut = 128;
    Tick();
    EXPECT_EQ(t.pcio.PcioSendText, "012129123");
    EXPECT_EQ(BuildPcioCommandText(12, 128), "012128123");
}

// Until the rack has sent a slot's first reading the slot has none: a move
// would start from reading 0 and might turn the wrong way.
TEST_F(ControlTickTest, PcioSlotTakesMovesFromItsFirstReading) {
    Enable(1);
    Enable(2);
    t.UsePCIO = true;
    for (int n : {1, 2}) t.Slot(n).HasReading = false;
    t.pcio.PcioInput = {128, 0};
    t.pcio.PcioInputTaken = {true, false};
    // Two enabled slots need two ticks for each to be served once.
    Tick(2);
    EXPECT_TRUE(t.Slot(1).HasReading);
    EXPECT_FALSE(t.Slot(2).HasReading);
    Move(2, 60);
    EXPECT_EQ(lastResult, -1);
    EXPECT_FALSE(t.Slot(2).ReleaseRequest);
    t.pcio.PcioInput[1] = 128;
    t.pcio.PcioInputTaken[1] = true;
    Tick(2);
    EXPECT_EQ(t.Slot(2).RawInput, 128);
    lastResult = 0;
    Move(2, 60);
    EXPECT_EQ(lastResult, 0);
    // 60 degrees is entry 42, since 42 * 180 / 126 = 60. That lies below reading 128, so the turn
    // goes left; from reading 0 it would have gone right.
    EXPECT_TRUE(t.Slot(2).TurnLeft);
}

TEST(ParallelPortLink, AddressesChangedWhileRunningWaitForTheNextStart) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    BuildCalibration(t);
    t.InputPort = 0x300;
    t.OutputPort = 0x302;
    t.InitPort = 0x303;
    t.InitBytes = {1};
    test::FakePorts ports;
    // The reset takes over the port addresses for the whole run and sends the init bytes, so it
    // must come before the changes below, which the tick then ignores.
    ResetRotorState(t, ports);
    t.OutputPort = 0x378;  // changed in the settings dialog
    t.InputPort = 0x379;
    test::CardTick(t, ports);
    const std::vector<test::PortEvent> expected = {{true, 0x303, 1, 0}, {false, 0x300, 0, 1}, {true, 0x302, 128, 0}};
    EXPECT_EQ(ports.events, expected);
}

// Init bytes go out at reset only when neither PCIO nor COM is in use. Comparing the total event
// count also proves that the reset touches no other port.
TEST(ParallelPortLink, StartupInitBytes) {
    struct {
        bool pcio, com;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> expected;
    } cases[] = {{false, false, {144}, {144}}, {false, false, {}, {}},
                 {false, true, {144}, {}},      {true, false, {144}, {}}};
    for (const auto& c : cases) {
        RotorTable t;
        t.UsePCIO = c.pcio;
        t.UseCOM = c.com;
        t.InitBytes = c.bytes;
        test::FakePorts ports;
        ResetRotorState(t, ports);
        EXPECT_EQ(ports.WrittenTo(439), c.expected);
        EXPECT_EQ(ports.events.size(), c.expected.size());
    }
}

}  // namespace
}  // namespace zrk
