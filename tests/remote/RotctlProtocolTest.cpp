// SPDX-License-Identifier: GPL-3.0-or-later
// The rotctld line protocol on a rotor table: replies byte for byte, and the
// moves checked against what RotorCommand does when called directly.
#include <gtest/gtest.h>

#include <algorithm>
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
    void SetUp() override {
        test::EnableWithFileDefaults(t, 1);
        BuildCalibration(t);
        t.Slot(1).SmoothInput = 70;
        ASSERT_EQ(t.Slot(1).Calibration[70], 100);
    }
    void AddElevationRotor() {
        test::EnableWithFileDefaults(t, 2, "Elevation");
        t.Slot(2).RotationRange = 90;
        t.NetworkElevationRotor = 2;
        BuildCalibration(t);
        t.Slot(2).SmoothInput = 57;  // 20 degrees
        ASSERT_EQ(t.Slot(2).Calibration[57], 20);
    }
    std::string Ask(std::string_view line, int slot = 1) {
        std::string reply;
        EXPECT_TRUE(RotctlExecuteLine(t, slot, line, reply)) << line;
        return reply;
    }
    // The state slot `slot` of a copy of the table has after a direct move.
    MoveState Direct(int slot, int value) {
        RotorTable copy = t;
        int16_t result = 0;
        uint16_t outByte = 0, inByte = 0;
        RotorCommand(copy, static_cast<uint8_t>(slot), kMove, static_cast<uint16_t>(value), result, outByte, inByte);
        return StateOf(copy.Slot(slot));
    }

    RotorTable t;
};

TEST_F(RotctlTest, DumpStateDescribesTravelAsHamlibClientsExpectIt) {
    EXPECT_EQ(Ask("\\dump_state"),
              "1\n2\nmin_az=0.000000\nmax_az=360.000000\nmin_el=0.000000\nmax_el=0.000000\nsouth_zero=0\n"
              "rot_type=Az\ndone\n");
    EXPECT_EQ(Ask("+\\dump_state"),
              "dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 2\nMinimum Azimuth: 0.000000\n"
              "Maximum Azimuth: 360.000000\nMinimum Elevation: 0.000000\nMaximum Elevation: 0.000000\n"
              "South Zero: 0\nrot_type=Az\ndone\nRPRT 0\n");
    AddElevationRotor();
    t.Slot(1).CenterSouth = false;
    BuildCalibration(t);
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
    for (const auto& c : cases) {
        t.Slot(1).CenterSouth = c.centerSouth;
        BuildCalibration(t);
        t.Slot(1).SmoothInput = c.index;
        EXPECT_EQ(Ask("p"), c.reply) << c.centerSouth << " " << int(c.index);
    }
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
    const RotorTable atRest = t;
    for (const auto& c : cases) {
        const MoveState before = StateOf(t.Slot(1));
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
    EXPECT_FALSE(t.Slot(1).ReleaseRequest);
    EXPECT_EQ(Ask("S"), "RPRT 0\n") << "a stop is taken from a locked slot";
    EXPECT_TRUE(t.Slot(1).StopRequest);
    EXPECT_EQ(Ask("p"), "100.00\n0.00\n");

    t.Slot(1).Lock = false;
    t.Closing = true;
    EXPECT_EQ(Ask("P 200 0"), "RPRT -9\n");
    EXPECT_EQ(Ask("+P 200 0"), "set_pos: 200 0\nRPRT -9\n");
    EXPECT_EQ(Ask("S"), "RPRT 0\n");

    t.Closing = false;
    t.Slot(1).Enabled = false;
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
    EXPECT_EQ(t.Slot(2).Calibration[static_cast<size_t>(t.Slot(2).TargetIndex)], 45);

    const MoveState az = StateOf(t.Slot(1)), el = StateOf(t.Slot(2));
    for (const char* line : {"P 250 91", "P 250 -1", "P 250 nan"}) {
        EXPECT_EQ(Ask(line), "RPRT -1\n") << line;
        EXPECT_EQ(StateOf(t.Slot(1)), az) << line;
    }
    t.Slot(2).Lock = true;
    EXPECT_EQ(Ask("P 250 30"), "RPRT -9\n");
    EXPECT_EQ(StateOf(t.Slot(1)), az) << "the azimuth waits for its elevation rotor";
    EXPECT_EQ(StateOf(t.Slot(2)), el);

    t.Slot(2).Lock = false;
    EXPECT_EQ(Ask("P 101 21"), "RPRT 0\n") << "both within MinimumDelta";
    EXPECT_EQ(Ask("S"), "RPRT 0\n");
    EXPECT_TRUE(t.Slot(1).StopRequest);
    EXPECT_TRUE(t.Slot(2).StopRequest);

    // Without the elevation slot enabled, slot 1 is an azimuth rotor again.
    t.Slot(2).Enabled = false;
    EXPECT_EQ(Ask("P 250 91"), "RPRT 0\n");
    EXPECT_EQ(Ask("p"), "100.00\n0.00\n");
}

TEST_F(RotctlTest, MoveParkAndStop) {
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
        RotorTable fresh = t;
        if (c.elevation) AddElevationRotor();
        const MoveState expected = c.value == -1000 ? StateOf(t.Slot(c.slot)) : Direct(c.slot, c.value);
        EXPECT_EQ(Ask(c.line), c.reply) << c.line;
        EXPECT_EQ(StateOf(t.Slot(c.slot)), expected) << c.line;
        t = fresh;
    }

    t.Slot(1).ParkAzimuth = 90;
    MoveState expected = Direct(1, 90);
    EXPECT_EQ(Ask("K"), "RPRT 0\n");
    EXPECT_EQ(StateOf(t.Slot(1)), expected);
    t.Slot(1).ParkAzimuth = 400;
    EXPECT_EQ(Ask("\\park"), "RPRT -1\n");

    AddElevationRotor();
    t.Slot(1).ParkAzimuth = 180;
    t.Slot(2).ParkAzimuth = 0;
    expected = Direct(2, 0);
    EXPECT_EQ(Ask("+K"), "park:\nRPRT 0\n");
    EXPECT_EQ(StateOf(t.Slot(2)), expected) << "the elevation rotor parks at its own park position";
}

TEST_F(RotctlTest, InfoStatusAndCaps) {
    t.Slot(1).Name = "Tower\x1b[2J";
    EXPECT_EQ(Ask("_"), "ZRK Rotator rotor 1: Tower?[2J\n");
    EXPECT_EQ(Ask("+\\get_info"), "get_info:\nInfo: ZRK Rotator rotor 1: Tower?[2J\nRPRT 0\n");
    EXPECT_EQ(Ask("s"), "\n");
    AddElevationRotor();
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

TEST_F(RotctlTest, LinesWithoutAnAnswer) {
    for (const char* line : {"", "   ", "#p", "+", ";", "  # comment"}) EXPECT_EQ(Ask(line), "") << line;
    for (const char* line : {"Z", "x", "\\foo", "\\GET_POS", "\\", "+Z", "\x01\x02", "\xff"})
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
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, comma.c_str()), nullptr);
    ASSERT_EQ(*std::localeconv()->decimal_point, ',');
    EXPECT_EQ(Ask("p"), "100.00\n0.00\n");
    EXPECT_EQ(Ask("\\dump_state").substr(0, 22), "1\n2\nmin_az=0.000000\nma");
    EXPECT_EQ(Ask("P 200.4 0"), "RPRT 0\n");
    EXPECT_EQ(Ask("P 200,4 0"), "RPRT 0\n");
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
