// SPDX-License-Identifier: GPL-3.0-or-later
// The rotctld line protocol on a rotor table: replies byte for byte, and the
// moves checked against what RotorCommand does when called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <random>
#include <string>

#include "remote/CommaLocale.h"
#include "remote/RotctlProtocol.h"
#include "support/MoveState.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

// The fields a move may change; everything else must stay as it was.
using test::MoveState;
using test::StateOf;

// Slot 1: the settings file's defaults (South, 360 degrees, MinimumDelta 3),
// resting at azimuth 100. Slot 2, when enabled, is a 90 degree elevation rotor.
class RotctlTest : public ::testing::Test {
protected:
    // Index 70 is where the resting rotor's input stands, and the headings of 100 expected
    // throughout the tests rest on it. The assertion ends the test early if the defaults or the
    // calibration come to map that index to something else.
    void SetUp() override {
        test::EnableWithFileDefaults(t, 1);
        BuildCalibration(t);
        t.Slot(1).SmoothInput = 70;
        ASSERT_EQ(t.Slot(1).Calibration[70], 100);
    }
    // The calibration is built after the range is set, since index 57 must give 57 * 90 / 255,
    // about 20 degrees. Slot 1 is rebuilt along with it but keeps its SmoothInput, so the pair
    // rests at azimuth 100 and elevation 20.
    void AddElevationRotor() {
        test::EnableWithFileDefaults(t, 2, "Elevation");
        t.Slot(2).RotationRange = 90;
        t.NetworkElevationRotor = 2;
        BuildCalibration(t);
        t.Slot(2).SmoothInput = 57;  // 20 degrees
        ASSERT_EQ(t.Slot(2).Calibration[57], 20);
    }
    // RotctlExecuteLine returns true as long as the client may stay connected, so a line that
    // quits fails here and has to be tested by calling the function directly. The reply starts
    // empty on each call, so what comes back belongs to this line alone.
    std::string Ask(std::string_view line, int slot = 1) {
        std::string reply;
        EXPECT_TRUE(RotctlExecuteLine(t, slot, line, reply)) << line;
        return reply;
    }
    // The state slot `slot` of a copy of the table has after a direct move.
    MoveState Direct(int slot, int value) {
        // Working on a copy keeps the direct move out of the table under test. The copy is taken
        // from the table as it stands, so Direct has to be called before Ask sends the same move.
        RotorTable copy = t;
        int16_t result = 0;
        uint16_t outByte = 0, inByte = 0;
        // Besides headings, value can be one of the negative codes these tests use: -1 to stop,
        // -15 for clockwise or up, -16 for counterclockwise or down. The cast keeps the bit
        // pattern, so -16 travels as 65520. The result and the two bytes are not looked at; only
        // the slot's state is compared.
        RotorCommand(copy, static_cast<uint8_t>(slot), kMove, static_cast<uint16_t>(value), result, outByte, inByte);
        return StateOf(copy.Slot(slot));
    }

    RotorTable t;
};

TEST_F(RotctlTest, DumpStateDescribesTravelAsHamlibClientsExpectIt) {
    // In the plain form the values come without labels and the reply ends at "done", with no RPRT
    // line.
    EXPECT_EQ(Ask("\\dump_state"),
              "1\n2\nmin_az=0.000000\nmax_az=360.000000\nmin_el=0.000000\nmax_el=0.000000\nsouth_zero=0\n"
              "rot_type=Az\ndone\n");
    // A leading + asks for the extended form: the command's name first, then labelled values, and
    // a closing RPRT line.
    EXPECT_EQ(Ask("+\\dump_state"),
              "dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 2\nMinimum Azimuth: 0.000000\n"
              "Maximum Azimuth: 360.000000\nMinimum Elevation: 0.000000\nMaximum Elevation: 0.000000\n"
              "South Zero: 0\nrot_type=Az\ndone\nRPRT 0\n");
    // Pairing adds the elevation range to slot 1's answer, and clearing CenterSouth shifts its
    // azimuth range from 0..360 to -180..180.
    AddElevationRotor();
    t.Slot(1).CenterSouth = false;
    BuildCalibration(t);
    // A leading punctuation character gives the extended form with that character between the
    // records. Only the end of the whole reply is still a newline.
    EXPECT_EQ(Ask(";\\dump_state"),
              "dump_state:;rotctld Protocol Ver: 1;Rotor Model: 2;Minimum Azimuth: -180.000000;"
              "Maximum Azimuth: 180.000000;Minimum Elevation: 0.000000;Maximum Elevation: 90.000000;"
              "South Zero: 0;rot_type=AzEl;done;RPRT 0\n");
    // The elevation rotor's own port sees a plain 90 degree rotator.
    EXPECT_EQ(Ask("\\dump_state", 2),
              "1\n2\nmin_az=0.000000\nmax_az=90.000000\nmin_el=0.000000\nmax_el=0.000000\nsouth_zero=0\n"
              "rot_type=Az\ndone\n");
}

TEST_F(RotctlTest, PositionInTheClientsFrame) {
    struct {
        bool centerSouth;
        uint8_t index;
        const char* reply;
    } cases[] = {
        {true, 0, "0.00\n0.00\n"},      {true, 70, "100.00\n0.00\n"},  {true, 255, "360.00\n0.00\n"},
        {false, 0, "-180.00\n0.00\n"},  {false, 64, "-89.00\n0.00\n"}, {false, 126, "0.00\n0.00\n"},
        {false, 127, "0.00\n0.00\n"},   {false, 143, "22.00\n0.00\n"}, {false, 255, "179.00\n0.00\n"},
    };
    // The same input index reads differently in the two frames: index 255 is 360.00 with
    // CenterSouth and 179.00 without, index 0 is 0.00 or -180.00. Neighbouring indexes may share a
    // heading, as 126 and 127 both do at 0.00.
    for (const auto& c : cases) {
        t.Slot(1).CenterSouth = c.centerSouth;
        BuildCalibration(t);
        t.Slot(1).SmoothInput = c.index;
        EXPECT_EQ(Ask("p"), c.reply) << c.centerSouth << " " << int(c.index);
    }
    // The last case leaves the slot centred on north, so the resting state of SetUp is put back
    // before the long and extended forms are tried.
    t.Slot(1).CenterSouth = true;
    BuildCalibration(t);
    t.Slot(1).SmoothInput = 70;
    EXPECT_EQ(Ask("\\get_pos"), "100.00\n0.00\n");
    EXPECT_EQ(Ask("+p"), "get_pos:\nAzimuth: 100.00\nElevation: 0.00\nRPRT 0\n");
    EXPECT_EQ(Ask("|p"), "get_pos:|Azimuth: 100.00|Elevation: 0.00|RPRT 0\n");
    AddElevationRotor();
    EXPECT_EQ(Ask("p"), "100.00\n20.00\n");
}

TEST_F(RotctlTest, SetPositionGoesThroughRotorCommand) {
    // Azimuths from -360 to 360 are accepted after rounding, and negative ones are raised by 360
    // before RotorCommand sees them: -90 becomes 270, while -0.4 rounds to 0 first. Elevation has
    // to be a number even where no rotor uses it, which is why "200 45" passes and "200 x" does
    // not.
    struct {
        const char* line;
        const char* reply;
        int value;  // what RotorCommand gets, -1000 for no call
    } cases[] = {
        {"P 200 0", "RPRT 0\n", 200},
        {"P 200.000000 0.000000", "RPRT 0\n", 200},
        {"\\set_pos 200 45", "RPRT 0\n", 200},  // no elevation rotor: elevation ignored
        {"P 200,4 0,0", "RPRT 0\n", 200},       // decimal comma
        {"P 200.5 0", "RPRT 0\n", 200},         // halves to even
        {"P 201.5 0", "RPRT 0\n", 202},
        {"P +50 0", "RPRT 0\n", 50},
        {"P 5e1 0", "RPRT 0\n", 50},
        {"P -90 0", "RPRT 0\n", 270},
        {"P -0.4 0", "RPRT 0\n", 0},
        {"P -360 0", "RPRT 0\n", 0},
        {"P 360 0", "RPRT 0\n", 360},
        {"P102 0", "RPRT 0\n", 102},       // within MinimumDelta: refused, answered as done
        {"P\t101 \t 0 ", "RPRT 0\n", 101},
        {"P 361 0", "RPRT -1\n", -1000},
        {"P -361 0", "RPRT -1\n", -1000},
        {"P -376 0", "RPRT -1\n", -1000},  // would be the end code -16 after adding 360
        {"P 1e9 0", "RPRT -1\n", -1000},
        {"P abc 0", "RPRT -1\n", -1000},
        {"P 12abc 0", "RPRT -1\n", -1000},
        {"P 0x10 0", "RPRT -1\n", -1000},
        {"P nan 0", "RPRT -1\n", -1000},
        {"P inf 0", "RPRT -1\n", -1000},
        {"P 200 x", "RPRT -1\n", -1000},
        {"P ++5 0", "RPRT -1\n", -1000},
        {"P 200", "RPRT -1\n", -1000},
        {"P", "RPRT -1\n", -1000},
        {"P 200 0 7", "RPRT -1\n", -1000},
        {"+P 200 0", "set_pos: 200 0\nRPRT 0\n", 200},
        {";P 500 0", "set_pos: 500 0;RPRT -1\n", -1000},
        {"+P 200", "set_pos: 200\nRPRT -1\n", -1000},
    };
    // An accepted move leaves requests and a target in the slot. Going back to this copy after
    // each case gives every line the same starting point.
    const RotorTable atRest = t;
    for (const auto& c : cases) {
        const MoveState before = StateOf(t.Slot(1));
        // For a refused line the expected state is the one from before it, so an error reply that
        // still moved something would be noticed. Both states are taken before Ask changes the
        // table.
        const MoveState expected = c.value == -1000 ? before : Direct(1, c.value);
        EXPECT_EQ(Ask(c.line), c.reply) << c.line;
        EXPECT_EQ(StateOf(t.Slot(1)), expected) << c.line;
        t = atRest;
    }
}

TEST_F(RotctlTest, RefusalsNameTheirReason) {
    t.Slot(1).Lock = true;
    EXPECT_EQ(Ask("P 200 0"), "RPRT -9\n");
    EXPECT_EQ(Ask("P 500 0"), "RPRT -9\n") << "the lock is tested first, as RotorCommand does";
    EXPECT_EQ(Ask("M CW 50"), "RPRT -9\n");
    // The error codes alone would not show that nothing had started; a brake release request
    // would.
    EXPECT_FALSE(t.Slot(1).ReleaseRequest);
    EXPECT_EQ(Ask("S"), "RPRT 0\n") << "a stop is taken from a locked slot";
    EXPECT_TRUE(t.Slot(1).StopRequest);
    EXPECT_EQ(Ask("p"), "100.00\n0.00\n");

    // The lock is taken off first so that the next -9 can only come from Closing. A stop is still
    // accepted while closing, just as it is from a locked slot.
    t.Slot(1).Lock = false;
    t.Closing = true;
    EXPECT_EQ(Ask("P 200 0"), "RPRT -9\n");
    EXPECT_EQ(Ask("+P 200 0"), "set_pos: 200 0\nRPRT -9\n");
    EXPECT_EQ(Ask("S"), "RPRT 0\n");

    t.Closing = false;
    t.Slot(1).Enabled = false;
    // A disabled slot answers -11 to reads and stops as well as to moves, unlike a locked one,
    // which still reports its position and takes a stop.
    for (const char* line : {"P 200 0", "p", "S", "K", "M 8 0", "_", "s", "\\dump_state", "\\dump_caps"})
        EXPECT_EQ(Ask(line), "RPRT -11\n") << line;
    EXPECT_FALSE(t.Slot(1).ReleaseRequest);
}

TEST_F(RotctlTest, RefusalsBeforeTheFirstReadingAndAfterAStall) {
    t.Slot(1).HasReading = false;
    EXPECT_EQ(Ask("P 200 0"), "RPRT -11\n") << "no reading yet: as a slot not yet served";
    EXPECT_EQ(Ask("M CW 50"), "RPRT -11\n");
    EXPECT_FALSE(t.Slot(1).ReleaseRequest);
    t.Slot(1).HasReading = true;
    // A stall closes one direction only. The accepted move the other way also clears the flag, as
    // the last check shows.
    t.Slot(1).StalledRight = true;
    EXPECT_EQ(Ask("M CW 50"), "RPRT -9\n") << "stalled against the clockwise end";
    EXPECT_FALSE(t.Slot(1).ReleaseRequest);
    EXPECT_EQ(Ask("M CCW 50"), "RPRT 0\n") << "the way back is open";
    EXPECT_FALSE(t.Slot(1).StalledRight);
}

TEST_F(RotctlTest, ElevationRotorMovesWithTheAzimuthOrNeitherMoves) {
    AddElevationRotor();
    EXPECT_EQ(Ask("P 200 45"), "RPRT 0\n");
    EXPECT_TRUE(t.Slot(1).ReleaseRequest);
    EXPECT_TRUE(t.Slot(2).ReleaseRequest);
    // TargetIndex is an input index, not a heading, so it has to be looked up in the calibration
    // to compare it with the 45 degrees asked for.
    EXPECT_EQ(t.Slot(2).Calibration[static_cast<size_t>(t.Slot(2).TargetIndex)], 45);

    // Both rotors already have a target here. Azimuth 250 is valid in the lines that follow, so if
    // it were sent before the elevation had been checked, slot 1's state would differ from this
    // snapshot.
    const MoveState az = StateOf(t.Slot(1)), el = StateOf(t.Slot(2));
    for (const char* line : {"P 250 91", "P 250 -1", "P 250 nan"}) {
        EXPECT_EQ(Ask(line), "RPRT -1\n") << line;
        EXPECT_EQ(StateOf(t.Slot(1)), az) << line;
    }
    // This time the elevation value is fine and the refusal comes from the slot itself, so the
    // check before moving has to cover the second rotor's state as well as its range.
    t.Slot(2).Lock = true;
    EXPECT_EQ(Ask("P 250 30"), "RPRT -9\n");
    EXPECT_EQ(StateOf(t.Slot(1)), az) << "the azimuth waits for its elevation rotor";
    EXPECT_EQ(StateOf(t.Slot(2)), el);

    t.Slot(2).Lock = false;
    // No tick runs in these tests, so the pair still reads 100 and 20 and each rotor is asked for
    // a single degree. Such a small move is not carried out but is still answered as a success.
    EXPECT_EQ(Ask("P 101 21"), "RPRT 0\n") << "both within MinimumDelta";
    EXPECT_EQ(Ask("S"), "RPRT 0\n");
    EXPECT_TRUE(t.Slot(1).StopRequest);
    EXPECT_TRUE(t.Slot(2).StopRequest);

    // Without the elevation slot enabled, slot 1 is an azimuth rotor again.
    t.Slot(2).Enabled = false;
    // The same 91 degrees was refused while the pair was in force. With slot 2 disabled the
    // elevation is ignored and the position reports 0.00 for it.
    EXPECT_EQ(Ask("P 250 91"), "RPRT 0\n");
    EXPECT_EQ(Ask("p"), "100.00\n0.00\n");
}

TEST_F(RotctlTest, MoveParkAndStop) {
    // The speed must be a number but has no effect: 50, 5.5 and -1 give the same moves. Direction
    // names are case sensitive, and a sum of two direction bits such as 24 (8 + 16) is refused. Up
    // and down are valid directions without a rotor here, so they get -11 instead of -1.
    struct {
        const char* line;
        const char* reply;
        int slot;
        int value;  // for RotorCommand, -1000 for no call
        bool elevation;
    } cases[] = {
        {"M 8 50", "RPRT 0\n", 1, -16, false},
        {"M CCW 50", "RPRT 0\n", 1, -16, false},
        {"\\move LEFT 1", "RPRT 0\n", 1, -16, false},
        {"M 16 5.5", "RPRT 0\n", 1, -15, false},
        {"M CW -1", "RPRT 0\n", 1, -15, false},
        {"M RIGHT 1", "RPRT 0\n", 1, -15, false},
        {"M UP 1", "RPRT -11\n", 1, -1000, false},
        {"M 4 1", "RPRT -11\n", 1, -1000, false},
        {"M UP 1", "RPRT 0\n", 2, -15, true},
        {"M DOWN 1", "RPRT 0\n", 2, -16, true},
        {"M 2 1", "RPRT 0\n", 2, -15, true},
        {"M 99 1", "RPRT -1\n", 1, -1000, false},
        {"M 24 1", "RPRT -1\n", 1, -1000, false},
        {"M left 1", "RPRT -1\n", 1, -1000, false},
        {"M 8 x", "RPRT -1\n", 1, -1000, false},
        {"M 8", "RPRT -1\n", 1, -1000, false},
        {"+M 8 50", "move: 8 50\nRPRT 0\n", 1, -16, false},
        {"S", "RPRT 0\n", 1, -1, false},
        {"\\stop", "RPRT 0\n", 1, -1, false},
        {";S", "stop:;RPRT 0\n", 1, -1, false},
        {"S now", "RPRT -1\n", 1, -1000, false},
        {"R 1", "RPRT 0\n", 1, -1, false},  // nothing to reset on the card: a stop
        {"\\reset 0", "RPRT 0\n", 1, -1, false},
        {"+R 1", "reset: 1\nRPRT 0\n", 1, -1, false},
        {"R", "RPRT -1\n", 1, -1000, false},
        {"R soft", "RPRT -1\n", 1, -1000, false},
        {"w FOO", "RPRT -6\n", 1, -1000, false},  // as rotctld: no raw bytes to a controller
        {"\\send_cmd 0x10", "RPRT -6\n", 1, -1000, false},
        {"K", "RPRT -11\n", 1, -1000, false},  // no park position
    };
    for (const auto& c : cases) {
        // The copy is taken before the elevation rotor is added, so restoring it also removes the
        // pairing for the next case.
        RotorTable fresh = t;
        if (c.elevation) AddElevationRotor();
        const MoveState expected = c.value == -1000 ? StateOf(t.Slot(c.slot)) : Direct(c.slot, c.value);
        // Every line goes to slot 1's port, including those whose effect is looked for in slot 2:
        // on a paired azimuth port, UP and DOWN drive the elevation rotor.
        EXPECT_EQ(Ask(c.line), c.reply) << c.line;
        EXPECT_EQ(StateOf(t.Slot(c.slot)), expected) << c.line;
        t = fresh;
    }

    t.Slot(1).ParkAzimuth = 90;
    MoveState expected = Direct(1, 90);
    EXPECT_EQ(Ask("K"), "RPRT 0\n");
    EXPECT_EQ(StateOf(t.Slot(1)), expected);
    // A park position outside the range is treated as a bad argument (-1), while no park position
    // at all gives -11.
    t.Slot(1).ParkAzimuth = 400;
    EXPECT_EQ(Ask("\\park"), "RPRT -1\n");

    AddElevationRotor();
    t.Slot(1).ParkAzimuth = 180;
    // Zero is a real park position, not a missing one: the elevation rotor has to come down from
    // 20 degrees.
    t.Slot(2).ParkAzimuth = 0;
    expected = Direct(2, 0);
    EXPECT_EQ(Ask("+K"), "park:\nRPRT 0\n");
    EXPECT_EQ(StateOf(t.Slot(2)), expected) << "the elevation rotor parks at its own park position";
}

TEST_F(RotctlTest, InfoStatusAndCaps) {
    // The escape byte is replaced by a question mark, so a slot name cannot send control sequences
    // to a client's terminal. The printable rest of the sequence stays.
    t.Slot(1).Name = "Tower\x1b[2J";
    EXPECT_EQ(Ask("_"), "ZRK Rotator rotor 1: Tower?[2J\n");
    EXPECT_EQ(Ask("+\\get_info"), "get_info:\nInfo: ZRK Rotator rotor 1: Tower?[2J\nRPRT 0\n");
    EXPECT_EQ(Ask("s"), "\n");
    AddElevationRotor();
    // From 100 and 20 this means left and up. No tick follows, so the status has to count a move
    // as soon as it is requested. Each flag is followed by a space, the last one too.
    Ask("P 50 40");
    EXPECT_EQ(Ask("s"), "MOVING MOVING_AZ MOVING_LEFT MOVING_EL MOVING_UP \n");
    EXPECT_EQ(Ask("+s"), "get_status:\nStatus flags: MOVING MOVING_AZ MOVING_LEFT MOVING_EL MOVING_UP \nRPRT 0\n");
    t.Slot(1).ReverseControl = true;  // the same request now drives the other way
    EXPECT_EQ(Ask("s"), "MOVING MOVING_AZ MOVING_RIGHT MOVING_EL MOVING_UP \n");

    const std::string caps = Ask("\\dump_caps");
    EXPECT_NE(caps.find("Rot type:\t\tAz-El\n"), std::string::npos) << caps;
    EXPECT_NE(caps.find("Max Elevation:\t\t90.00\n"), std::string::npos) << caps;
    EXPECT_TRUE(caps.ends_with("\nRPRT 0\n")) << caps;
    EXPECT_EQ(Ask("1"), caps);
    EXPECT_TRUE(Ask("+1").starts_with("dump_caps:\nCaps dump for model:\t2\n"));
}

// Hamlib's status flags for every way a slot can stand: turning either
// way (ReverseControl swaps which motor line that is), at either end of its
// reading, stalled either way; for the azimuth and for the elevation.
TEST_F(RotctlTest, StatusFlagsTellTurnsEndsAndStalls) {
    AddElevationRotor();
    struct {
        const char* what;
        int slot;
        void (*set)(RotorSlot&);
        const char* flags;
    } cases[] = {
        {"at rest", 1, [](RotorSlot&) {}, "\n"},
        {"turning right", 1, [](RotorSlot& s) { s.TurnRight = true; }, "MOVING MOVING_AZ MOVING_RIGHT \n"},
        {"turning left", 1, [](RotorSlot& s) { s.TurnLeft = true; }, "MOVING MOVING_AZ MOVING_LEFT \n"},
        {"left line, reversed", 1,
         [](RotorSlot& s) {
             s.ReverseControl = true;
             s.TurnLeft = true;
         },
         "MOVING MOVING_AZ MOVING_RIGHT \n"},
        {"at the counter-clockwise stop", 1, [](RotorSlot& s) { s.SmoothInput = 0; }, "LIMIT_LEFT \n"},
        {"at the clockwise stop", 1, [](RotorSlot& s) { s.SmoothInput = 255; }, "LIMIT_RIGHT \n"},
        {"below MinInput", 1,
         [](RotorSlot& s) {
             s.MinInput = 10;
             s.SmoothInput = 4;
         },
         "LIMIT_LEFT \n"},
        {"leaving the stop", 1,
         [](RotorSlot& s) {
             s.SmoothInput = 0;
             s.TurnRight = true;
         },
         "MOVING MOVING_AZ MOVING_RIGHT LIMIT_LEFT \n"},
        {"stalled turning right", 1, [](RotorSlot& s) { s.StalledRight = true; }, "LIMIT_RIGHT \n"},
        {"stalled on the left line, reversed", 1,
         [](RotorSlot& s) {
             s.ReverseControl = true;
             s.StalledLeft = true;
         },
         "LIMIT_RIGHT \n"},
        {"no reading yet", 1,
         [](RotorSlot& s) {
             s.HasReading = false;
             s.SmoothInput = 0;
         },
         "\n"},
        {"elevation going up", 2, [](RotorSlot& s) { s.TurnRight = true; }, "MOVING MOVING_EL MOVING_UP \n"},
        {"elevation going down", 2, [](RotorSlot& s) { s.TurnLeft = true; }, "MOVING MOVING_EL MOVING_DOWN \n"},
        {"elevation at the top", 2, [](RotorSlot& s) { s.SmoothInput = 255; }, "LIMIT_UP \n"},
        {"elevation stalled going down", 2, [](RotorSlot& s) { s.StalledLeft = true; }, "LIMIT_DOWN \n"},
    };
    const RotorTable resting = t;
    for (const auto& c : cases) {
        c.set(t.Slot(c.slot));
        EXPECT_EQ(Ask("s"), c.flags) << c.what;
        t = resting;
    }
    t.Slot(1).TurnLeft = true;
    t.Slot(2).SmoothInput = 0;
    EXPECT_EQ(Ask("s"), "MOVING MOVING_AZ MOVING_LEFT LIMIT_DOWN \n") << "both axes in one answer";
    EXPECT_EQ(Ask("s", 2), "LIMIT_LEFT \n") << "the elevation rotor's own port: a plain rotor";
}

// The speed level is taken and read back on the connection that set it;
// the card's motors keep their one speed. Functions and parameters: none.
TEST_F(RotctlTest, LevelsFunctionsAndParameters) {
    LineSession session = RotctlSession(t, 1);
    const MoveState before = StateOf(t.Slot(1));
    struct {
        const char* line;
        const char* reply;
    } exchange[] = {
        {"v SPEED", "100\n"},
        {"V SPEED 30", "RPRT 0\n"},
        {"\\get_level SPEED", "30\n"},
        {"+v SPEED", "get_level: SPEED\n30\nRPRT 0\n"},
        {";v SPEED", "get_level: SPEED;30\nRPRT 0\n"},
        {"\\set_level SPEED 1", "RPRT 0\n"},
        {"V SPEED 0", "RPRT -1\n"},
        {"V SPEED 101", "RPRT -1\n"},
        {"V SPEED 5.5", "RPRT -1\n"},
        {"V SPEED", "RPRT -1\n"},
        {"v SPEED", "1\n"},
        {"V speed 5", "RPRT -11\n"},
        {"V MGL 1", "RPRT -11\n"},
        {"v MGL", "RPRT -1\n"},
        {"V ?", "SPEED \nRPRT 0\n"},
        {"v ?", "SPEED \n"},
        {"V ? 5", "RPRT -1\n"},
        {"U ?", "\nRPRT 0\n"},
        {"u ?", "\n"},
        {"U ANY 1", "RPRT -11\n"},
        {"u ANY", "RPRT -1\n"},
        {"X ?", "\nRPRT 0\n"},
        {"x ?", "\n"},
        {"X ANY 1", "RPRT -1\n"},
        {"x ANY", "RPRT -1\n"},
        {"x", "RPRT -1\n"},
    };
    for (const auto& e : exchange) {
        std::string reply;
        EXPECT_TRUE(session.Feed(std::string(e.line) + "\n", reply));
        EXPECT_EQ(reply, e.reply) << e.line;
    }
    EXPECT_EQ(Ask("v SPEED"), "100\n") << "another connection has a speed level of its own";
    EXPECT_EQ(StateOf(t.Slot(1)), before);
}

// Hamlib's configuration of a rotator that means something here is its
// travel: it is told, and a client cannot change it.
TEST_F(RotctlTest, ConfigurationIsTheRotorsOwnTravel) {
    AddElevationRotor();
    t.Slot(1).CenterSouth = false;
    BuildCalibration(t);
    struct {
        const char* line;
        const char* reply;
    } exchange[] = {
        {"\\get_conf min_az", "min_az=-180.000000\n"},
        {"\\get_conf max_el", "max_el=90.000000\n"},
        {"\\get_conf south_zero", "south_zero=0\n"},
        {"+\\get_conf max_az", "get_conf: max_az\nmax_az=180.000000\nRPRT 0\n"},
        {"\\get_conf timeout", "RPRT -1\n"},
        {"\\get_conf", "RPRT -1\n"},
        {"C min_az -180", "RPRT 0\n"},
        {"\\set_conf max_az 180.0", "RPRT 0\n"},
        {"C max_az 170", "RPRT -9\n"},
        {"C south_zero 1", "RPRT -9\n"},
        {"C min_az abc", "RPRT -1\n"},
        {"C timeout 100", "RPRT -1\n"},
        {"C min_az", "RPRT -1\n"},
        {"+C max_el 90", "set_conf: max_el 90\nRPRT 0\n"},
    };
    for (const auto& e : exchange) EXPECT_EQ(Ask(e.line), e.reply) << e.line;
    EXPECT_EQ(RotctlSlotLimits(t, 1).maxAzimuth, 180.0) << "the travel stays the rotor's";
    const std::string list = Ask("\\dump_conf");
    EXPECT_TRUE(list.starts_with("min_az: \"")) << list;
    EXPECT_NE(list.find("\tDefault: -180.000000, Value: -180.000000\n"), std::string::npos) << list;
    EXPECT_NE(list.find("\nsouth_zero: \""), std::string::npos) << list;
    EXPECT_TRUE(list.ends_with("\nRPRT 0\n")) << list;
    EXPECT_EQ(Ask("3"), list);
    EXPECT_EQ(Ask("C ?"), list);
    EXPECT_EQ(Ask("\\get_conf ?") + "RPRT 0\n", list);
}

// \pause holds the connection's session: the lines before it are answered
// at once; its own answer and everything after wait until it is resumed.
TEST_F(RotctlTest, PauseHoldsTheSessionUntilResumed) {
    LineSession session = RotctlSession(t, 1);
    std::string reply;
    EXPECT_TRUE(session.Feed("p\n\\pause 2\np\n+\\pa", reply));
    EXPECT_EQ(reply, "100.00\n0.00\n");
    ASSERT_TRUE(session.Paused());
    EXPECT_EQ(session.PauseLength(), std::chrono::seconds(2));
    EXPECT_TRUE(session.Feed("use 1\nS\n", reply));
    EXPECT_EQ(reply, "100.00\n0.00\n") << "nothing is run while paused";
    EXPECT_FALSE(t.Slot(1).StopRequest);
    reply.clear();
    EXPECT_TRUE(session.Resume(reply));
    EXPECT_EQ(reply, "RPRT 0\n100.00\n0.00\n") << "the pause's answer, then the line after it";
    ASSERT_TRUE(session.Paused()) << "the next pause";
    EXPECT_EQ(session.PauseLength(), std::chrono::seconds(1));
    reply.clear();
    EXPECT_TRUE(session.Resume(reply));
    EXPECT_EQ(reply, "pause: 1\nRPRT 0\nRPRT 0\n");
    EXPECT_TRUE(t.Slot(1).StopRequest);
    EXPECT_FALSE(session.Paused());

    for (const char* line : {"\\pause 0", "\\pause -1", "\\pause 3601", "\\pause 1.5", "\\pause x", "\\pause"}) {
        LineSession other = RotctlSession(t, 1);
        std::string answer;
        EXPECT_TRUE(other.Feed(std::string(line) + "\n", answer));
        EXPECT_FALSE(other.Paused()) << line;
        EXPECT_EQ(answer, std::string_view(line) == "\\pause 0" ? "RPRT 0\n" : "RPRT -1\n") << line;
    }
}

// What a newer rotctl (Hamlib 4.6 and later) reads where its rotctld
// answers otherwise than 4.5.4 does, written down from that release's
// rotctl_parse.c: \get_conf and \dump_conf (3) are new, "C ?" lists the
// settings, each status flag comes once. \dump_state keeps protocol 1 and
// its tag=value lines, ended by "done".
TEST_F(RotctlTest, AnswersANewerRotctlAsItsRotctldWould) {
    AddElevationRotor();
    t.Slot(1).TurnRight = true;
    t.Slot(2).TurnLeft = true;
    struct {
        const char* line;
        const char* reply;
    } recorded[] = {
        {"\\get_status", "MOVING MOVING_AZ MOVING_RIGHT MOVING_EL MOVING_DOWN \n"},
        {"+s", "get_status:\nStatus flags: MOVING MOVING_AZ MOVING_RIGHT MOVING_EL MOVING_DOWN \nRPRT 0\n"},
        {"\\get_conf max_az", "max_az=360.000000\n"},
        {";\\get_conf min_el", "get_conf: min_el;min_el=0.000000\nRPRT 0\n"},
        {"\\dump_state",
         "1\n2\nmin_az=0.000000\nmax_az=360.000000\nmin_el=0.000000\nmax_el=90.000000\nsouth_zero=0\n"
         "rot_type=AzEl\ndone\n"},
    };
    for (const auto& r : recorded) EXPECT_EQ(Ask(r.line), r.reply) << r.line;
    for (const char* line : {"3", "\\dump_conf", "C ?"}) {
        const std::string reply = Ask(line);
        EXPECT_TRUE(reply.starts_with("min_az: \"") && reply.ends_with("\tDefault: 0, Value: 0\nRPRT 0\n"))
            << line << ": " << reply;
    }
}

TEST_F(RotctlTest, LinesWithoutAnAnswer) {
    for (const char* line : {"", "   ", "#p", "+", ";", "  # comment"}) EXPECT_EQ(Ask(line), "") << line;
    for (const char* line : {"Z", "\\foo", "\\GET_POS", "\\", "+Z", "\x01\x02", "\xff", "L 1 2 3"})
        EXPECT_EQ(Ask(line), "RPRT -11\n") << line;
    std::string reply;
    for (const char* line : {"q", "Q", "+q", "q now"}) EXPECT_FALSE(RotctlExecuteLine(t, 1, line, reply)) << line;
    EXPECT_EQ(reply, "");
}

TEST_F(RotctlTest, SessionSplitsLinesAndKeepsPartialOnes) {
    LineSession session = RotctlSession(t, 1);
    std::string reply;
    EXPECT_TRUE(session.Feed("p\r\n\\get_pos\n+p", reply));
    EXPECT_EQ(reply, "100.00\n0.00\n100.00\n0.00\n");
    reply.clear();
    EXPECT_TRUE(session.Feed("\r", reply));
    EXPECT_EQ(reply, "get_pos:\nAzimuth: 100.00\nElevation: 0.00\nRPRT 0\n");
    reply.clear();
    for (char c : std::string("P 200 0\r\n")) EXPECT_TRUE(session.Feed(std::string_view(&c, 1), reply));
    EXPECT_EQ(reply, "RPRT 0\n");
    reply.clear();
    EXPECT_FALSE(session.Feed("p\nq\np\n", reply));
    EXPECT_EQ(reply, "100.00\n0.00\n") << "the lines before q are answered, none after";
    EXPECT_FALSE(session.Feed("p\n", reply));
    EXPECT_FALSE(session.Open());
}

TEST_F(RotctlTest, SessionEndsOnLinesOverOneKibibyte) {
    const std::string longest = "#" + std::string(kRotctlMaxLineBytes - 1, 'x');
    {
        LineSession session = RotctlSession(t, 1);
        std::string reply;
        EXPECT_TRUE(session.Feed(longest.substr(0, 600), reply));
        EXPECT_TRUE(session.Feed(longest.substr(600) + "\np\n", reply));
        EXPECT_EQ(reply, "100.00\n0.00\n");
    }
    struct {
        const char* what;
        std::vector<std::string> pieces;
    } cases[] = {
        {"in one piece", {longest + "x\n"}},
        {"in two pieces", {longest.substr(0, 1000), longest.substr(1000) + "x\n"}},
        {"without its end", {std::string(10 * 1024, 'p')}},
        {"growing byte by byte", std::vector<std::string>(1025, "P")},
    };
    for (const auto& c : cases) {
        LineSession session = RotctlSession(t, 1);
        std::string reply;
        bool open = session.Feed("p\n", reply);
        for (const auto& piece : c.pieces) open = session.Feed(piece, reply);
        EXPECT_FALSE(open) << c.what;
        EXPECT_EQ(reply, "100.00\n0.00\n") << c.what;
        EXPECT_FALSE(session.Feed("p\n", reply)) << c.what;
    }
}

// Formatting and reading numbers must not follow the operator's locale (the
// Qt program runs in it): a German tracker still sends "P 123,5 0", and every
// client expects a decimal point.
TEST_F(RotctlTest, NumbersDoNotFollowTheLocale) {
    const std::string comma = test::CommaLocaleName();
    if (comma.empty()) GTEST_SKIP() << "no locale with a decimal comma can be had";
    // The name is copied because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, comma.c_str()), nullptr);
    ASSERT_EQ(*std::localeconv()->decimal_point, ',');
    EXPECT_EQ(Ask("p"), "100.00\n0.00\n");
    // These 22 characters reach just past the first formatted number, enough to see its decimal
    // point.
    EXPECT_EQ(Ask("\\dump_state").substr(0, 22), "1\n2\nmin_az=0.000000\nma");
    EXPECT_EQ(Ask("P 200.4 0"), "RPRT 0\n");
    EXPECT_EQ(Ask("P 200,4 0"), "RPRT 0\n");
    // The locale belongs to the whole process, so later tests would inherit the comma if it were
    // not put back.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Random lines from the command vocabulary and random bytes, in random
// pieces: every reply is whole lines, and nothing beyond a move changes.
TEST_F(RotctlTest, FuzzedInputOnlyMovesRotors) {
    AddElevationRotor();
    t.Slot(1).ParkAzimuth = 10;
    const RotorTable before = t;
    std::mt19937 rng(20240611);
    const std::vector<std::string> words = {"P", "p", "S", "K", "M", "_", "s", "1", "q", "\\set_pos", "\\get_pos",
                                            "\\dump_state", "\\dump_caps", "\\move", "+", ";", "|", "\\", "#",
                                            "8", "16", "CW", "UP", "-400", "123.4", "1,5", "nan", "1e308", "-0",
                                            "99999999999999999999", "\t", " ", "\r", "\n", "\r\n", ","};
    size_t sessions = 0, replies = 0;
    for (int round = 0; round < 300; ++round) {
        LineSession session = RotctlSession(t, 1 + round % 2);
        ++sessions;
        std::string input;
        for (int i = 0; i < 200; ++i) {
            if (rng() % 8 == 0) {
                input.push_back(static_cast<char>(rng() % 256));
            } else {
                input += words[rng() % words.size()];
                if (rng() % 3 == 0) input.push_back(' ');
            }
        }
        std::string reply;
        size_t at = 0;
        while (at < input.size() && session.Open()) {
            const size_t n = std::min<size_t>(1 + rng() % 40, input.size() - at);
            session.Feed(std::string_view(input).substr(at, n), reply);
            at += n;
        }
        ASSERT_TRUE(reply.empty() || reply.back() == '\n') << reply;
        replies += std::count(reply.begin(), reply.end(), '\n');
        // Moves change the turn requests and the target; nothing else may change.
        for (int s = 1; s <= kSlotCount; ++s) {
            const RotorSlot &a = t.Slot(s), &b = before.Slot(s);
            ASSERT_EQ(a.Name, b.Name);
            ASSERT_EQ(a.Lock, b.Lock);
            ASSERT_EQ(a.MinInput, b.MinInput);
            ASSERT_EQ(a.MaxInput, b.MaxInput);
            ASSERT_EQ(a.Calibration, b.Calibration);
            ASSERT_EQ(a.ParkAzimuth, b.ParkAzimuth);
            ASSERT_EQ(a.BrakeTimer, b.BrakeTimer);
            ASSERT_EQ(a.SmoothInput, b.SmoothInput);
        }
        ASSERT_EQ(t.SelectedRotor, before.SelectedRotor);
        ASSERT_EQ(t.Closing, before.Closing);
    }
    EXPECT_GT(replies, sessions) << "the vocabulary produces answers, not only closed sessions";
}

}  // namespace
}  // namespace zrk
