// SPDX-License-Identifier: GPL-3.0-or-later
// The loggers' UDP protocols on a rotor table: the datagrams real senders
// write, odd number forms among them, give the same move as RotorCommand
// called directly; anything malformed changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "control/RotorControl.h"
#include "platform/NumberGrammars.h"
#include "remote/DatagramXml.h"
#include "remote/N1mmRotorProtocol.h"
#include "remote/UdpControlProtocol.h"
#include "support/MoveState.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

using test::MoveState;
using test::StateOf;

// Feeds text and datagrams to the number reader, the XML reader and the two logger links, and
// checks what they do to a rotor table. The fixture sets slot 1 at rest on 100 degrees; a test
// then works out the expected state with Direct on a copy of the table, sends the datagram, and
// compares the real slot with it. Direct has to run before the datagram, since it starts from the
// table as it stands. Refused input is checked the other way round, against a snapshot taken
// beforehand.
TEST(LooseNumber, ReadsTheFormsSendersWrite) {
    // Reading ends at a second separator, so "123.000000.2" gives 123, and at text after a blank,
    // so "90.5 deg" gives 90.5. A comma counts as the decimal separator.
    const std::pair<const char*, double> kRead[] = {
        {"123", 123},      {"  123", 123},   {"\t12,5", 12.5}, {"123.000000.2", 123}, {"90.5 deg", 90.5},
        {"+7", 7},         {"-5", -5},       {"000", 0},       {".5", 0.5},           {"359.999999999999", 359.999999999},
        {"0012.50", 12.5}, {"55.0\r\n", 55},
    };
    for (const auto& [text, value] : kRead) {
        const auto read = ParseLooseNumber(text);
        ASSERT_TRUE(read) << text;
        EXPECT_NEAR(*read, value, 1e-9) << text;
    }
    // An exponent refuses the whole text: reading "1e2" as far as the 'e' would turn the rotor to
    // 1 instead of 100. Seven digits in a row are refused too.
    for (const char* text : {"", " ", "abc", "-", ".", ",x", "1e2", "1E5", "1234567", "x12"})
        EXPECT_FALSE(ParseLooseNumber(text)) << text;
}

TEST(LooseNumber, BearingsBecomeWholeDegreesAsTheEntryTakesThem) {
    EXPECT_EQ(AzimuthDegrees(0), 0);
    EXPECT_EQ(AzimuthDegrees(123.4), 123);
    EXPECT_EQ(AzimuthDegrees(12.5), 12) << "an exact half to the even neighbour";
    // Rounding up gives 360, which is not folded to 0; the two can be opposite ends of the turning
    // range.
    EXPECT_EQ(AzimuthDegrees(359.6), 360);
    EXPECT_EQ(AzimuthDegrees(360), 360);
    // The range applies to the value before rounding: 360.1 would round to 360 and -0.1 to 0, yet
    // both are refused. NaN needs its own case because ordinary comparisons with it are false.
    for (double bad : {-0.1, -90.0, 360.1, 1e9, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(AzimuthDegrees(bad)) << bad;
}

TEST(DatagramXml, ReadsTheRootAndItsChildren) {
    const auto root = ParseDatagramXml(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<N1MMRotor xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
        "  <rotor>Tom &amp; Ann</rotor><!-- a note --><goazi>55.0</goazi><empty/>\r\n"
        "</N1MMRotor>\r\n");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "N1MMRotor");
    // The comment between the elements is not counted, while the empty element is.
    ASSERT_EQ(root->children.size(), 3u);
    // Names match without regard to case. The assertion also protects the dereferences below from
    // a missing child.
    ASSERT_TRUE(root->Child("ROTOR"));
    EXPECT_EQ(root->Child("rotor")->text, "Tom & Ann");
    EXPECT_EQ(root->Child("goazi")->text, "55.0");
    EXPECT_FALSE(root->Child("offset"));
    // Senders may pad with zero bytes. The count of 18 covers 14 characters of markup, the line
    // feed, the two written zeros and the literal's own terminator; without it the string would
    // end at the first zero.
    EXPECT_TRUE(ParseDatagramXml(std::string("<PST>AZ?</PST>\n\0\0", 18)));
}

// The same datagram as some Windows senders write it: UTF-16, either byte
// order, with or without the byte-order mark.
std::string Utf16(std::u16string_view text, bool bigEndian, bool mark) {
    std::string bytes;
    if (mark) bytes += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

TEST(DatagramXml, ReadsUtf16AsSomeWindowsSendersWriteIt) {
    for (const bool big : {false, true}) {
        for (const bool mark : {false, true}) {
            const auto root = ParseDatagramXml(
                Utf16(u"<?xml version=\"1.0\" encoding=\"utf-16\"?><N1MMRotor><rotor>S\u00fcd \U0001F4E1</rotor>"
                      u"<goazi>55.0</goazi></N1MMRotor>",
                      big, mark));
            ASSERT_TRUE(root) << big << mark;
            EXPECT_EQ(root->name, "N1MMRotor");
            EXPECT_EQ(root->Child("rotor")->text, "S\xC3\xBC" "d \xF0\x9F\x93\xA1") << "in UTF-8";
            EXPECT_EQ(root->Child("goazi")->text, "55.0");
        }
    }
    EXPECT_EQ(DatagramText("<PST>AZ?</PST>"), "<PST>AZ?</PST>") << "other bytes as they are";
    EXPECT_EQ(DatagramText("\xEF\xBB\xBF<PST/>"), "\xEF\xBB\xBF<PST/>");
    // Cut, or half of a surrogate pair: garbled, never read.
    const std::string whole = Utf16(u"<PST>AZ?</PST>", false, true);
    EXPECT_FALSE(DatagramText(whole.substr(0, whole.size() - 1)));
    EXPECT_FALSE(DatagramText(Utf16(u"<PST>\xD83D</PST>", false, false)));
    EXPECT_FALSE(DatagramText(Utf16(u"<PST>\xDCA1</PST>", true, false)));
    EXPECT_FALSE(ParseDatagramXml(whole.substr(0, whole.size() - 1)));
}

TEST(DatagramXml, RefusesWhatDoesNotHoldTogether) {
    // The last entry is well formed but nested seven levels deep, which is more than the reader
    // takes.
    const char* kBroken[] = {
        "",
        "garbage",
        "<PST><AZIMUTH>12</PST>",
        "<PST><AZIMUTH>12</AZIMUTH>",
        "<PST><AZIMUTH>12</ELEVATION></PST>",
        "<PST></PST>trailing",
        "<PST></PST><PST></PST>",
        "<PST>&bogus;</PST>",
        "<PST><AZIMUTH 12</AZIMUTH></PST>",
        "<><AZIMUTH>12</AZIMUTH></>",
        "<a><b><c><d><e><f><g>1</g></f></e></d></c></b></a>",
    };
    for (const char* text : kBroken) EXPECT_FALSE(ParseDatagramXml(text)) << text;
    // Each child here is well formed and closed; it is their number, a hundred, that gets the
    // document refused.
    std::string many = "<PST>";
    for (int i = 0; i < 100; ++i) many += "<X>1</X>";
    EXPECT_FALSE(ParseDatagramXml(many + "</PST>"));
    // The blanks alone fill the size limit, so the tags around them push the datagram over it.
    EXPECT_FALSE(ParseDatagramXml("<PST>" + std::string(kMaxDatagramBytes, ' ') + "</PST>"));
}

// Slot 1 rests at azimuth 100 (the settings file's defaults, 360 degrees);
// slot 2, when added, is a 90 degree elevation rotor at 20 degrees.
class LoggerLinkTest : public ::testing::Test {
protected:
    // SmoothInput is used as an index into Calibration, so the table has to be built before a
    // heading can be read. The assertion stops a test early if index 70 no longer means 100
    // degrees, as the expected turns rest on that start.
    void SetUp() override {
        test::EnableWithFileDefaults(t, 1, "HF Beam");
        t.AcceptRemote = true;
        BuildCalibration(t);
        t.Slot(1).SmoothInput = 70;
        ASSERT_EQ(t.Slot(1).Calibration[70], 100);
    }
    // RotationRange has to be set before BuildCalibration, which works the table out from it. Call
    // this before taking snapshots or using Direct, because it changes the table both of them
    // read.
    void AddElevationRotor() {
        test::EnableWithFileDefaults(t, 2, "Elevation");
        t.Slot(2).RotationRange = 90;
        t.NetworkElevationRotor = 2;
        BuildCalibration(t);
        t.Slot(2).SmoothInput = 57;
        ASSERT_EQ(t.Slot(2).Calibration[57], 20);
    }
    // Gives the state RotorCommand would leave the slot in, working on a copy so that the
    // fixture's table stays untouched. The result code is dropped on purpose: a refused move
    // simply shows as a state that has not started turning, which is what the links must then
    // produce too.
    MoveState Direct(int slot, uint16_t value) const {
        RotorTable copy = t;
        int16_t result = 0;
        uint16_t outByte = 0, inByte = 0;
        RotorCommand(copy, static_cast<uint8_t>(slot), kMove, value, result, outByte, inByte);
        return StateOf(copy.Slot(slot));
    }
    // Sends to azimuth slot 1 and returns the answers. The flag is the expected return value of
    // UdpControlExecute, which is false for a value out of range as well as for broken XML.
    std::vector<std::string> Send(std::string_view datagram, bool parses = true) {
        std::vector<std::string> answers;
        EXPECT_EQ(UdpControlExecute(t, 1, datagram, answers), parses) << datagram;
        return answers;
    }

    RotorTable t;
};

TEST_F(LoggerLinkTest, AzimuthInEveryFormTurnsAsRotorCommandDoes) {
    const MoveState expected = Direct(1, 123);
    // 122.6 rounds to 123, so it belongs with the others; the same entry has its tags in lower
    // case. An element that is not known, such as TRACK, does not stop the one after it.
    for (const char* d : {"<PST><AZIMUTH>123</AZIMUTH></PST>", "<PST><AZIMUTH>123,0</AZIMUTH></PST>",
                          "<PST><AZIMUTH>  123</AZIMUTH></PST>", "<PST><AZIMUTH>123.000000.2</AZIMUTH></PST>",
                          "<pst><azimuth>122.6</azimuth></pst>\r\n", "<PST><TRACK>1</TRACK><AZIMUTH>123</AZIMUTH></PST>"}) {
        const RotorTable before = t;
        EXPECT_TRUE(Send(d).empty());
        EXPECT_EQ(StateOf(t.Slot(1)), expected) << d;
        // Puts the rotor back at rest, so that the next form has to start the turn itself and
        // cannot pass on the state left by the last one.
        t = before;
    }
}

TEST_F(LoggerLinkTest, MalformedOrOutOfRangeDatagramsChangeNothing) {
    AddElevationRotor();
    const MoveState az = StateOf(t.Slot(1));
    const MoveState el = StateOf(t.Slot(2));
    // Where a good azimuth of 200 comes with a bad elevation or a missing end tag, the azimuth
    // must not turn either: the datagram is checked as a whole before anything moves.
    const std::string kBad[] = {
        "<PST><AZIMUTH>-10</AZIMUTH></PST>",
        "<PST><AZIMUTH>361</AZIMUTH></PST>",
        "<PST><AZIMUTH>abc</AZIMUTH></PST>",
        "<PST><AZIMUTH></AZIMUTH></PST>",
        "<PST><AZIMUTH>1e2</AZIMUTH></PST>",
        "<PST><AZIMUTH>200</AZIMUTH><ELEVATION>-1</ELEVATION></PST>",
        "<PST><AZIMUTH>200</AZIMUTH><STOP>1</STOP>",
        "<XYZ><AZIMUTH>200</AZIMUTH></XYZ>",
        "AZIMUTH 200",
        "<PST><AZIMUTH>200</AZIMUTH></PST>" + std::string(64 * 1024, 'x'),
    };
    for (const std::string& d : kBad) {
        EXPECT_TRUE(Send(d, false).empty());
        EXPECT_EQ(StateOf(t.Slot(1)), az) << d;
        EXPECT_EQ(StateOf(t.Slot(2)), el) << d;
    }
    // Unknown elements alone are read past: nothing to do.
    EXPECT_TRUE(Send("<PST><QRA>JN35AA</QRA><MODE>1</MODE></PST>").empty());
    EXPECT_EQ(StateOf(t.Slot(1)), az);
}

TEST_F(LoggerLinkTest, SeveralElementsActInTurnOnBothSlots) {
    AddElevationRotor();
    // Both expectations are taken while the two slots are still at rest, as the datagram below
    // moves both.
    const MoveState az = Direct(1, 200);
    const MoveState el = Direct(2, 60);
    Send("<PST><AZIMUTH>200</AZIMUTH><ELEVATION>60,4</ELEVATION></PST>");
    EXPECT_EQ(StateOf(t.Slot(1)), az);
    EXPECT_EQ(StateOf(t.Slot(2)), el);
    Send("<PST><STOP>1</STOP></PST>");
    // STOP names no axis, so it reaches the elevation slot as well as the azimuth slot.
    EXPECT_TRUE(t.Slot(1).StopRequest);
    EXPECT_TRUE(t.Slot(2).StopRequest);
}

TEST_F(LoggerLinkTest, ElevationWithoutAnElevationRotorIsLeftAlone) {
    const MoveState az = Direct(1, 200);
    Send("<PST><AZIMUTH>200</AZIMUTH><ELEVATION>12</ELEVATION></PST>");
    EXPECT_EQ(StateOf(t.Slot(1)), az);
    // The question still gets an answer, with 0 as the elevation, so a sender waiting for one is
    // not left without.
    EXPECT_EQ(Send("<PST>EL?</PST>"), std::vector<std::string>{"EL:0\r"});
}

TEST_F(LoggerLinkTest, QuestionsAreAnsweredWithTheHeading) {
    AddElevationRotor();
    EXPECT_EQ(Send("<PST>AZ?</PST>"), std::vector<std::string>{"AZ:100\r"});
    EXPECT_EQ(Send("<PST>EL?</PST>\n"), std::vector<std::string>{"EL:20\r"});
    EXPECT_EQ(Send("<PST>AZ?EL?</PST>"), (std::vector<std::string>{"AZ:100\r", "EL:20\r"}));
    // One answer per question, however often a datagram asks it.
    std::string many;
    for (int i = 0; i < 600; ++i) many += i % 100 == 0 ? "EL?" : "AZ?";
    EXPECT_EQ(Send("<PST>" + many + "</PST>"), (std::vector<std::string>{"EL:20\r", "AZ:100\r"}));
    // The questions alone, without <PST>, as some senders ask them.
    EXPECT_EQ(Send("AZ?"), std::vector<std::string>{"AZ:100\r"});
    EXPECT_EQ(Send("el?\r\n"), std::vector<std::string>{"EL:20\r"});
    EXPECT_EQ(Send(" AZ? EL? AZ?"), (std::vector<std::string>{"AZ:100\r", "EL:20\r"}));
    EXPECT_EQ(Send(std::string("AZ?EL?\0\0", 8)), (std::vector<std::string>{"AZ:100\r", "EL:20\r"}));
    EXPECT_EQ(Send(Utf16(u"AZ?", false, false)), std::vector<std::string>{"AZ:100\r"});
    EXPECT_EQ(Send(Utf16(u"<PST><AZIMUTH>200</AZIMUTH>EL?</PST>", true, true)), std::vector<std::string>{"EL:20\r"});
    for (const char* bare : {"AZ? 200", "AZ", "AZ?x", "?", "", "  ", "AZIMUTH?"}) EXPECT_TRUE(Send(bare, false).empty()) << bare;
    t.Slot(1).Enabled = false;
    EXPECT_TRUE(Send("<PST>AZ?</PST>").empty());
    EXPECT_TRUE(Send("AZ?").empty());
}

TEST_F(LoggerLinkTest, ParkTurnsToTheParkPositionOrStops) {
    EXPECT_TRUE(Send("<PST><PARK>1</PARK></PST>").empty());
    EXPECT_TRUE(t.Slot(1).StopRequest);
    // Clears the stop left by the first park, so that Direct and the second datagram both begin
    // without one.
    t.Slot(1).StopRequest = false;
    t.Slot(1).ParkAzimuth = 250;
    const MoveState park = Direct(1, 250);
    Send("<PST><PARK>1</PARK></PST>");
    EXPECT_EQ(StateOf(t.Slot(1)), park);
}

TEST_F(LoggerLinkTest, WithoutAcceptRemoteNothingTurnsButStopsAndQuestionsWork) {
    t.AcceptRemote = false;
    const MoveState rest = StateOf(t.Slot(1));
    Send("<PST><AZIMUTH>200</AZIMUTH></PST>");
    N1mmRotorSession n1mm(t);
    // True says that the datagram was understood, not that the rotor turned; the comparison below
    // shows that it stayed at rest.
    EXPECT_TRUE(n1mm.Execute("<N1MMRotor><rotor>HF Beam</rotor><goazi>200</goazi></N1MMRotor>"));
    EXPECT_EQ(StateOf(t.Slot(1)), rest);
    EXPECT_EQ(Send("<PST>AZ?</PST>"), std::vector<std::string>{"AZ:100\r"});
    Send("<PST><STOP>1</STOP></PST>");
    EXPECT_TRUE(t.Slot(1).StopRequest);
}

// The window's rules, through both links: a locked slot and a closing
// program take no turn but take the stop; a move out of range or within
// MinimumDelta starts nothing; 360 is the clockwise end, as typed.
TEST_F(LoggerLinkTest, BothLinksKeepTheRulesOfTheOperatorsOwnCommands) {
    struct Case {
        const char* what;
        void (*set)(RotorTable&);
        uint16_t azimuth;
    };
    // The rotor rests at 100, so 102 is a move of just 2 degrees. The settings are plain function
    // pointers, which is why the lambdas capture nothing.
    const Case kCases[] = {
        {"locked", [](RotorTable& r) { r.Slot(1).Lock = true; }, 200},
        {"closing", [](RotorTable& r) { r.Closing = true; }, 200},
        {"out of range", [](RotorTable& r) { r.Slot(1).RotationRange = 180; }, 200},
        {"within MinimumDelta", [](RotorTable&) {}, 102},
        {"to 360", [](RotorTable&) {}, 360},
    };
    const RotorTable fresh = t;
    for (const Case& c : kCases) {
        for (const bool n1mm : {false, true}) {
            t = fresh;
            c.set(t);
            // Needed after the setting is applied, since the case with a range of 180 changes what
            // the table is built from.
            BuildCalibration(t);
            const MoveState expected = Direct(1, c.azimuth);
            const std::string az = std::to_string(c.azimuth);
            N1mmRotorSession session(t);
            if (n1mm) {
                EXPECT_TRUE(session.Execute("<N1MMRotor><rotor>HF Beam</rotor><goazi>" + az + "</goazi></N1MMRotor>"));
            } else {
                Send("<PST><AZIMUTH>" + az + "</AZIMUTH></PST>");
            }
            EXPECT_EQ(StateOf(t.Slot(1)), expected) << c.what << (n1mm ? " N1MMRotor" : " PST");
            // Comparing with Direct would also pass if both wrongly turned, so the refused cases
            // are checked for no turn at all. 360 is left out as the one case that does turn.
            if (c.azimuth != 360) {
                EXPECT_FALSE(t.Slot(1).TurnLeft || t.Slot(1).TurnRight) << c.what;
            }
            if (n1mm) {
                session.Execute("<N1MMRotor><stop><rotor>HF Beam</rotor></stop></N1MMRotor>");
            } else {
                Send("<PST><STOP>1</STOP></PST>");
            }
            EXPECT_TRUE(t.Slot(1).StopRequest) << c.what << (n1mm ? " N1MMRotor" : " PST");
        }
    }
    t = fresh;
    // Rests the rotor near the clockwise end. 359,7 rounds to 360 and so means that end; taken as
    // 0 it would send the rotor almost a full turn back.
    t.Slot(1).SmoothInput = 250;
    const MoveState cwEnd = Direct(1, 360);
    Send("<PST><AZIMUTH>359,7</AZIMUTH></PST>");
    EXPECT_EQ(StateOf(t.Slot(1)), cwEnd);
    EXPECT_EQ(t.Slot(1).TargetIndex, 255) << "the clockwise end near by, not the long way round to 0";
}

TEST_F(LoggerLinkTest, N1mmTurnsTheSlotItNames) {
    test::EnableWithFileDefaults(t, 3, "VHF");
    BuildCalibration(t);
    N1mmRotorSession n1mm(t);
    // Blanks around the name and its case are ignored, but part of a name is not enough: "HF"
    // finds nothing, which is reported as 0.
    EXPECT_EQ(N1mmSlotFor(t, "  hf beam "), 1);
    EXPECT_EQ(N1mmSlotFor(t, "vhf"), 3);
    EXPECT_EQ(N1mmSlotFor(t, "HF"), 0);
    EXPECT_EQ(N1mmSlotFor(t, "N/A"), 0);

    const MoveState expected = Direct(1, 55);
    EXPECT_TRUE(n1mm.Execute(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<N1MMRotor xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n"
        "  <rotor>hf beam</rotor>\r\n  <goazi>55,0</goazi>\r\n  <offset>0.0</offset>\r\n"
        "  <bidirectional>0</bidirectional>\r\n  <freqband>14</freqband>\r\n</N1MMRotor>"));
    EXPECT_EQ(StateOf(t.Slot(1)), expected);
    EXPECT_FALSE(t.Slot(3).TurnLeft || t.Slot(3).TurnRight);

    EXPECT_TRUE(n1mm.Execute("<N1MMRotor><stop><rotor>HF Beam</rotor><freqband>21.0</freqband></stop></N1MMRotor>"));
    EXPECT_TRUE(t.Slot(1).StopRequest);
}

TEST_F(LoggerLinkTest, N1mmOffsetAndBidirectionalAntennas) {
    N1mmRotorSession n1mm(t);
    const RotorTable before = t;
    // The antenna points 30 degrees clockwise of the rotor: for 50 the rotor turns to 20.
    const MoveState offset = Direct(1, 20);
    n1mm.Execute("<N1MMRotor><rotor>HF Beam</rotor><goazi>50</goazi><offset>30</offset></N1MMRotor>");
    EXPECT_EQ(StateOf(t.Slot(1)), offset);
    t = before;
    const MoveState wrapped = Direct(1, 340);
    n1mm.Execute("<N1MMRotor><rotor>HF Beam</rotor><goazi>10</goazi><offset>30</offset></N1MMRotor>");
    EXPECT_EQ(StateOf(t.Slot(1)), wrapped);
    t = before;
    // An empty offset is none.
    const MoveState none = Direct(1, 50);
    for (const char* empty : {"<offset></offset>", "<offset/>", "<offset> </offset>"}) {
        EXPECT_TRUE(n1mm.Execute(std::string("<N1MMRotor><rotor>HF Beam</rotor><goazi>50</goazi>") + empty +
                                 "</N1MMRotor>"))
            << empty;
        EXPECT_EQ(StateOf(t.Slot(1)), none) << empty;
        t = before;
    }
    // From 100, 290 is a turn of 190 degrees and its opposite 110 one of 10.
    const MoveState opposite = Direct(1, 110);
    n1mm.Execute("<N1MMRotor><rotor>HF Beam</rotor><goazi>290</goazi><bidirectional>1</bidirectional></N1MMRotor>");
    EXPECT_EQ(StateOf(t.Slot(1)), opposite);
    t = before;
    const MoveState straight = Direct(1, 150);
    n1mm.Execute("<N1MMRotor><rotor>HF Beam</rotor><goazi>150</goazi><bidirectional>true</bidirectional></N1MMRotor>");
    EXPECT_EQ(StateOf(t.Slot(1)), straight);
}

TEST_F(LoggerLinkTest, N1mmMalformedDatagramsChangeNothing) {
    N1mmRotorSession n1mm(t);
    const MoveState rest = StateOf(t.Slot(1));
    // An offset of 400 or a bidirectional value of 2 refuses the datagram although its heading is
    // good. An unknown rotor name also returns false, unlike a known rotor that is merely not
    // allowed to turn.
    for (const char* d : {
             "<N1MMRotor><rotor>HF Beam</rotor><goazi>-1</goazi></N1MMRotor>",
             "<N1MMRotor><rotor>HF Beam</rotor><goazi>361</goazi></N1MMRotor>",
             "<N1MMRotor><rotor>HF Beam</rotor><goazi>x</goazi></N1MMRotor>",
             "<N1MMRotor><rotor>HF Beam</rotor></N1MMRotor>",
             "<N1MMRotor><rotor>Other</rotor><goazi>200</goazi></N1MMRotor>",
             "<N1MMRotor><rotor>HF Beam</rotor><goazi>200</goazi><offset>400</offset></N1MMRotor>",
             "<N1MMRotor><rotor>HF Beam</rotor><goazi>200</goazi><bidirectional>2</bidirectional></N1MMRotor>",
             "<N1MMRotor><rotor>HF Beam</rotor><goazi>200</goazi>",
             "<N1MMRotor><stop></stop></N1MMRotor>",
             "<PST><AZIMUTH>200</AZIMUTH></PST>",
         }) {
        EXPECT_FALSE(n1mm.Execute(d)) << d;
        EXPECT_EQ(StateOf(t.Slot(1)), rest) << d;
    }
}

TEST_F(LoggerLinkTest, N1mmReportsHeadingsOftenWhileTurningAndSeldomAtRest) {
    N1mmRotorSession n1mm(t);
    auto reportsAt = [&](double now) {
        std::vector<std::string> out;
        n1mm.DueReports(now, out);
        return out;
    };
    const std::vector<std::string> heading = {"HF Beam @ 1000"};
    t.Slot(1).HasReading = false;
    EXPECT_TRUE(reportsAt(99.0).empty()) << "no heading before the first reading";
    t.Slot(1).HasReading = true;
    EXPECT_EQ(reportsAt(100.0), heading) << "at once when first seen";
    EXPECT_TRUE(reportsAt(100.0 + N1mmRotorSession::kTurningReportSeconds).empty());
    EXPECT_TRUE(reportsAt(114.9).empty());
    EXPECT_EQ(reportsAt(115.0), heading);

    t.Slot(1).TurnRight = true;
    EXPECT_EQ(reportsAt(116.0), heading);
    EXPECT_TRUE(reportsAt(116.5).empty());
    EXPECT_EQ(reportsAt(117.0), heading);
    t.Slot(1).TurnRight = false;
    t.Slot(1).SmoothInput = 71;
    const std::vector<std::string> arrived = {"HF Beam @ " + std::to_string(t.Slot(1).Calibration[71] * 10)};
    EXPECT_EQ(reportsAt(117.2), arrived) << "at once when the turn ends";
    // A turn shorter than the period: no report while it ran, but its end
    // is told at once too.
    t.Slot(1).TurnLeft = true;
    EXPECT_TRUE(reportsAt(117.5).empty());
    t.Slot(1).TurnLeft = false;
    t.Slot(1).SmoothInput = 70;
    const std::vector<std::string> back = {"HF Beam @ " + std::to_string(t.Slot(1).Calibration[70] * 10)};
    EXPECT_EQ(reportsAt(117.9), back) << "at once when the short turn ends";
    EXPECT_TRUE(reportsAt(118.9).empty());
    EXPECT_TRUE(reportsAt(131.0).empty());
}

}  // namespace
}  // namespace zrk
