// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated serial controllers on a rotor table: each command line's
// reply byte for byte, and the moves it gives checked against what
// RotorCommand does when called directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Version.h"
#include "control/MoveRules.h"
#include "remote/ControllerEmulation.h"
#include "support/MoveState.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

using test::MoveState;
using test::StateOf;

struct Move {
    int slot;
    uint16_t value;
};

struct Case {
    std::string line;
    std::string reply;
    std::vector<Move> moves;  // what RotorCommand is asked, in order
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << '"' << c.line << '"'; }

// Slot 1: the settings file's defaults (South, 360 degrees), resting at 100
// degrees, park position 180. Slot 2: a 90 degree elevation rotor at 20,
// paired with it, park position 5.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnableWithFileDefaults(t, 1, "Azimuth");
        test::EnableWithFileDefaults(t, 2, "Elevation");
        t.Slot(1).ParkAzimuth = 180;
        t.Slot(2).RotationRange = 90;
        t.Slot(2).ParkAzimuth = 5;
        t.NetworkElevationRotor = 2;
        BuildCalibration(t);
        t.Slot(1).SmoothInput = 70;
        t.Slot(2).SmoothInput = 57;
        ASSERT_EQ(t.Slot(1).Calibration[70], 100);
        ASSERT_EQ(t.Slot(2).Calibration[57], 20);
    }

    // Runs each case on a fresh copy of the table and compares every slot
    // with a copy moved directly.
    void Check(EmulatedController controller, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            RotorTable emulated = t;
            RotorTable direct = t;
            std::string reply;
            ControllerExecuteLine(emulated, controller, 1, c.line, reply);
            EXPECT_EQ(reply, c.reply) << c;
            for (const Move& m : c.moves) {
                int16_t result = 0;
                uint16_t outByte = 0, inByte = 0;
                RotorCommand(direct, static_cast<uint8_t>(m.slot), kMove, m.value, result, outByte, inByte);
            }
            for (int n = 1; n <= kSlotCount; ++n)
                EXPECT_EQ(StateOf(emulated.Slot(n)), StateOf(direct.Slot(n))) << c << " slot " << n;
        }
    }

    RotorTable t;
};

// Commands that are common to both models, with the replies of the A.
const std::vector<Case> kGs232Commands = {
    {"M200", "", {{1, 200}}},
    {"M007", "", {{1, 7}}},
    {"M45", "", {{1, 45}}},
    {"W200 045", "", {{1, 200}, {2, 45}}},
    {"W010 000", "", {{1, 10}, {2, 0}}},
    {"  w200  045 ", "", {{1, 200}, {2, 45}}},
    {"S", "", {{1, kMoveStop}, {2, kMoveStop}}},
    {"A", "", {{1, kMoveStop}}},
    {"E", "", {{2, kMoveStop}}},
    {"L", "", {{1, kMoveCcwEnd}}},
    {"R", "", {{1, kMoveCwEnd}}},
    {"U", "", {{2, kMoveCwEnd}}},
    {"D", "", {{2, kMoveCcwEnd}}},
    {"X1", "", {}},
    {"X4", "", {}},
    // Within the GS-232's numbers but beyond a slot's range: the move rules
    // refuse it, and the pair moves together or not at all.
    {"M400", "", {}},
    {"W200 095", "", {}},
    {"W400 045", "", {}},
    // Not a command, or numbers that do not fit: "?>" and no move.
    {"M451", "?>\r\n", {}},
    {"M", "?>\r\n", {}},
    {"M1234", "?>\r\n", {}},
    {"M-10", "?>\r\n", {}},
    {"M12a", "?>\r\n", {}},
    {"M 90", "?>\r\n", {}},
    {"W200", "?>\r\n", {}},
    {"W200 181", "?>\r\n", {}},
    {"W200 045 010", "?>\r\n", {}},
    {"X0", "?>\r\n", {}},
    {"X5", "?>\r\n", {}},
    {"SS", "?>\r\n", {}},
    {"C3", "?>\r\n", {}},
    {"Q", "?>\r\n", {}},
    {"AZ200.0 EL45.0", "?>\r\n", {}},
    {std::string("M2\0000", 4), "?>\r\n", {}},
    {"\x01\x7f\xff", "?>\r\n", {}},
    {"   ", "", {}},
};

TEST_F(ControllerTest, Gs232aAnswersAndMovesAsTheController) {
    std::vector<Case> cases = kGs232Commands;
    cases.insert(cases.end(), {
                                  {"C", "+0100\r\n", {}},
                                  {"c2", "+0100+0020\r\n", {}},
                                  {"C2", "+0100+0020\r\n", {}},
                                  {"B", "+0020\r\n", {}},
                              });
    Check(EmulatedController::Gs232a, cases);
}

TEST_F(ControllerTest, Gs232bAnswersPositionsInItsOwnForm) {
    std::vector<Case> cases = kGs232Commands;
    cases.insert(cases.end(), {
                                  {"C", "AZ=100\r\n", {}},
                                  {"C2", "AZ=100  EL=020\r\n", {}},
                                  {"B", "EL=020\r\n", {}},
                              });
    Check(EmulatedController::Gs232b, cases);
}

TEST_F(ControllerTest, EasycommTwoAnswersQueriesOnOneLineAndMovesTargetsTogether) {
    Check(EmulatedController::Easycomm2,
          {
              {"AZ", "AZ100.0\n", {}},
              {"AZ EL ", "AZ100.0 EL20.0\n", {}},
              {"el az", "EL20.0 AZ100.0\n", {}},
              {"AZ200.0 EL45.0", "", {{1, 200}, {2, 45}}},
              {"AZ200.4", "", {{1, 200}}},
              {"AZ200,6", "", {{1, 201}}},
              {"AZ200.5", "", {{1, 200}}},
              {"EL45.0", "", {{2, 45}}},
              {"AZ200.0 EL45.0 UP145800000 UMFM DN435000000 DMFM", "", {{1, 200}, {2, 45}}},
              {"SA SE", "", {{1, kMoveStop}, {2, kMoveStop}}},
              {"ML", "", {{1, kMoveCcwEnd}}},
              {"MR", "", {{1, kMoveCwEnd}}},
              {"MU", "", {{2, kMoveCwEnd}}},
              {"MD", "", {{2, kMoveCcwEnd}}},
              {"PARK", "", {{1, 180}, {2, 5}}},
              {"AZ200.0 SA", "", {{1, 200}, {1, kMoveStop}}},
              {"VE AO LO", "", {}},
              // Values that are not targets move neither axis of the line.
              {"AZ361.0", "", {}},
              {"AZ-361", "", {}},
              {"AZ-10.0", "", {}},
              {"AZ-0.4 EL45.0", "", {}},
              {"AZ200.0 EL95.0", "", {}},
              {"AZ200.0 EL-5.0", "", {}},
              {"AZ200.0 ELx", "", {}},
              {"AZ1e2", "", {}},
              {"AZ200..0", "", {}},
              {"AZnan", "", {}},
              {"AZ+", "", {}},
              {"ZZ200", "", {}},
          });
}

// Easycomm III: Easycomm II, and velocities (Hamlib's backend sends them
// for its move: VL4900 is "left at 4.9 degrees a second"), which turn that
// way at the card's one speed, zero stopping the axis; its registers and
// version; and an alarm for a velocity that cannot be carried out.
TEST_F(ControllerTest, EasycommThreeTurnsByVelocityAndRaisesTheAlarm) {
    Check(EmulatedController::Easycomm3,
          {
              {"AZ EL ", "AZ100.0 EL20.0\n", {}},
              {"AZ200.0 EL45.0", "", {{1, 200}, {2, 45}}},
              {"VL4900", "", {{1, kMoveCcwEnd}}},
              {"VR0001", "", {{1, kMoveCwEnd}}},
              {"vu9900", "", {{2, kMoveCwEnd}}},
              {"VD5000", "", {{2, kMoveCcwEnd}}},
              {"VR2.5", "", {{1, kMoveCwEnd}}},
              {"VL0000", "", {{1, kMoveStop}}},
              {"VD0", "", {{2, kMoveStop}}},
              {"AZ200.0 VR100", "", {{1, 200}, {1, kMoveCwEnd}}},
              {"VL", "ALVL is no velocity\n", {}},
              {"VL-5", "ALVL-5 is no velocity\n", {}},
              {"VRfast AZ", "ALVRfast is no velocity\nAZ100.0\n", {}},
              {"GS GE", "GS1 GE0\n", {}},
              {"VE", std::string("VE") + kVersion + "\n", {}},
              {"ML SA", "", {{1, kMoveCcwEnd}, {1, kMoveStop}}},
              // Hamlib's configuration queries end "GS\n;": the semicolon parts commands.
              {";AZ EL ", "AZ100.0 EL20.0\n", {}},
          });
    // Easycomm II has no velocities, registers or alarms.
    Check(EmulatedController::Easycomm2, {{"VL4900", "", {}}, {"VL", "", {}}, {"GS GE VE", "", {}}});

    t.Slot(1).Lock = true;
    Check(EmulatedController::Easycomm3, {
                                             {"VL4900", "ALRotator 1 is locked\n", {}},
                                             {"VL0", "", {{1, kMoveStop}}},
                                             {"VU10 VL10", "ALRotator 1 is locked\n", {{2, kMoveCwEnd}}},
                                         });
    t.Slot(1).Lock = false;
    t.Slot(1).StalledRight = true;
    t.Slot(2).HasReading = false;
    Check(EmulatedController::Easycomm3,
          {
              {"VR10", "ALRotator 1 stalled turning that way: turn it back or press STOP first\n", {}},
              {"GS GE", "GS9 GE3\n", {}},
          });
    t.Slot(1).StalledRight = false;
    t.Slot(2).HasReading = true;
    t.Slot(1).TurnLeft = true;
    Check(EmulatedController::Easycomm3, {{"GS", "GS2\n", {}}});
    t.Slot(1).TurnLeft = false;
    t.NetworkElevationRotor = 0;
    Check(EmulatedController::Easycomm3, {{"VU4900", "ALNo elevation rotor\n", {}}, {"VD0", "ALNo elevation rotor\n", {}}});
}

// Without an elevation rotor the elevation is read and left alone, and
// reported as 0.
TEST_F(ControllerTest, WithoutAnElevationSlotOnlyTheAzimuthTurns) {
    t.NetworkElevationRotor = 0;
    Check(EmulatedController::Gs232a, {
                                          {"C2", "+0100+0000\r\n", {}},
                                          {"W200 045", "", {{1, 200}}},
                                          {"W200 095", "", {{1, 200}}},
                                          {"S", "", {{1, kMoveStop}}},
                                          {"E", "", {}},
                                          {"U", "", {}},
                                      });
    Check(EmulatedController::Easycomm2, {
                                             {"AZ EL", "AZ100.0 EL0.0\n", {}},
                                             {"AZ200.0 EL45.0", "", {{1, 200}}},
                                             {"SE MU", "", {}},
                                             {"PARK", "", {{1, 180}}},
                                         });
}

// The move rules hold as for every other caller: a locked slot and a
// closing program take stops only; a disabled slot takes nothing and a
// GS-232 says so.
TEST_F(ControllerTest, MovesGoThroughTheMoveRules) {
    t.Slot(2).Lock = true;
    Check(EmulatedController::Gs232a, {
                                          {"W200 045", "", {}},
                                          {"M200", "", {{1, 200}}},
                                          {"S", "", {{1, kMoveStop}, {2, kMoveStop}}},
                                      });
    t.Slot(2).Lock = false;
    t.Closing = true;
    Check(EmulatedController::Easycomm2, {
                                             {"AZ200.0", "", {}},
                                             {"ML", "", {}},
                                             {"SA SE", "", {{1, kMoveStop}, {2, kMoveStop}}},
                                         });
    t.Closing = false;
    t.Slot(1).Enabled = false;
    Check(EmulatedController::Gs232b, {{"C", "?>\r\n", {}}, {"M200", "?>\r\n", {}}, {"S", "?>\r\n", {}}});
    Check(EmulatedController::Easycomm2, {{"AZ", "", {}}, {"AZ200", "", {}}});
}

// However the bytes arrive: lines end with CR, LF or CR LF; an over-long
// line is dropped to its end (a GS-232 answers it "?>") and the next line
// is served as usual.
TEST_F(ControllerTest, SessionSplitsLinesAndDropsOverLongOnes) {
    LineSession gs = ControllerSession(t, EmulatedController::Gs232a, 1);
    std::string reply;
    for (const char* piece : {"C", "2\r", "C\r\n", "\n", "C2\n", "\r"}) gs.Feed(piece, reply);
    EXPECT_EQ(reply, "+0100+0020\r\n+0100\r\n+0100+0020\r\n");

    reply.clear();
    const std::string flood(64 * 1024, 'M');
    gs.Feed(flood, reply);
    gs.Feed(flood, reply);
    EXPECT_EQ(reply, "");
    gs.Feed("\rC\r", reply);
    EXPECT_EQ(reply, "?>\r\n+0100\r\n");
    reply.clear();
    gs.Feed(std::string(kControllerMaxLineBytes, ' ') + "\r", reply);
    EXPECT_EQ(reply, "");

    LineSession easycomm = ControllerSession(t, EmulatedController::Easycomm2, 1);
    reply.clear();
    easycomm.Feed(std::string(kControllerMaxLineBytes + 1, 'A') + "\nAZ EL\n", reply);
    EXPECT_EQ(reply, "AZ100.0 EL20.0\n");

    for (int n = 1; n <= kSlotCount; ++n) {
        const RotorSlot& s = t.Slot(n);
        EXPECT_FALSE(s.ReleaseRequest || s.StopRequest || s.TurnLeft || s.TurnRight) << "slot " << n;
    }
}

}  // namespace
}  // namespace zrk
