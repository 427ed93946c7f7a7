// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "control/RotorControl.h"
#include "platform/IniFile.h"
#include "support/RotorFixtures.h"
#include "support/WriteFaults.h"

namespace zrk {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

class SettingsFile : public ::testing::Test {
protected:
    TempDir dir;
    // It is initialized from dir, and members are initialized in declaration order, so dir has to
    // stay above it. A test may point path elsewhere, and the helpers then follow it.
    std::string path = dir.File("zerodida.Ini");

    RotorTable Load(const std::string& text) {
        WriteText(path, text);
        return LoadFromDisk();
    }
    RotorTable LoadFromDisk() {
        RotorTable t;
        LinkSettings read;
        LoadSettings(t, read, path);
        links = read;
        return t;
    }
    IniFile OnDisk() const { return *IniFile::Read(path); }

    // The links' settings: what the last Load or LoadFromDisk read, and what
    // the saves write.
    LinkSettings links;
};

TEST(SettingsFileName, ThreeCharacterExtensionBecomesIniOtherwiseIniIsAppended) {
    // The extension is replaced only when exactly three characters follow the dot, whatever its
    // case, so ".EXE" and ".bin" go while ".sh" stays and gets ".Ini" after it.
    EXPECT_EQ(SettingsFileName("/opt/zrk/ZERODIDA.EXE"), "/opt/zrk/ZERODIDA.Ini");
    EXPECT_EQ(SettingsFileName("/opt/zrk/zerodida.bin"), "/opt/zrk/zerodida.Ini");
    EXPECT_EQ(SettingsFileName("/usr/local/bin/zerodida"), "/usr/local/bin/zerodida.Ini");
    EXPECT_EQ(SettingsFileName("/opt/zrk/zerodida.sh"), "/opt/zrk/zerodida.sh.Ini");
    // The last dot of this path is in a directory name and must not be taken for the start of an
    // extension.
    EXPECT_EQ(SettingsFileName("/opt/zrk.app/zerodida"), "/opt/zrk.app/zerodida.Ini");
    // A leading dot belongs to the file name itself, so ".exe" counts as a name without an
    // extension and is kept whole.
    EXPECT_EQ(SettingsFileName("/opt/zrk/.exe"), "/opt/zrk/.exe.Ini");
    EXPECT_EQ(SettingsFileName("zerodida"), "zerodida.Ini");
}

TEST_F(SettingsFile, NoFileGivesTheDefaults) {
    const RotorTable t = LoadFromDisk();
    const RotorTable before;
    for (int n = 1; n <= kSlotCount; ++n) {
        const RotorSlot& s = t.Slot(n);
        EXPECT_FALSE(s.Enabled) << n;
        EXPECT_EQ(s.Name, "N/A");
        // A disabled slot keeps what it held before loading.
        EXPECT_EQ(s.Smooth, before.Slot(n).Smooth);
        EXPECT_EQ(s.MinimumDelta, before.Slot(n).MinimumDelta);
        EXPECT_EQ(s.ReverseControl, before.Slot(n).ReverseControl);
        EXPECT_EQ(s.RotationRange, before.Slot(n).RotationRange);
        EXPECT_EQ(s.Bitcw, 1);  // bit number 0
        for (const int16_t azimuth : s.Calibration) EXPECT_EQ(azimuth, 0);
    }
    EXPECT_EQ(t.Locator, "JO11SL");
    EXPECT_EQ(t.InputPort, 436);
    EXPECT_EQ(t.OutputPort, 438);
    EXPECT_EQ(t.InitPort, 439);
    EXPECT_TRUE(t.InitBytes.empty());
    EXPECT_TRUE(t.Sound);
    EXPECT_EQ(t.pcioPort, 0);
    EXPECT_EQ(t.comPort, 3);
    EXPECT_FALSE(t.AutoRotate);
    EXPECT_FALSE(t.UsePCIO);
    EXPECT_EQ(t.MaskXORInput, 0);
    EXPECT_EQ(t.portAccess, PortAccess::Hardware);
    EXPECT_EQ(t.NetworkElevationRotor, 0);
    // The links' defaults are written once, in LinkSettings.h; the keys they
    // make in a file are AFirstSaveWritesEveryKeyInItsOrder's.
    EXPECT_TRUE(links == LinkSettings{}) << "every link setting at its default";
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SettingsFile, EnabledSlotWithoutKeysTakesTheFileDefaults) {
    const RotorTable t = Load("[Rotor2]\nName=Yagi\n");
    const RotorSlot& s = t.Slot(2);
    ASSERT_TRUE(s.Enabled);
    EXPECT_TRUE(s.CenterSouth);
    EXPECT_EQ(s.RotationRange, 360);
    EXPECT_EQ(s.Smooth, 0);
    EXPECT_EQ(s.MaxTurnTime, 700);
    EXPECT_EQ(s.MinimumDelta, 3);
    EXPECT_EQ(s.BreakTime, 10);
    EXPECT_EQ(s.StallTime, 45);
    EXPECT_EQ(s.ReverseDelay, 10) << "a reversal pauses unless the file says ReverseDelay=0";
    EXPECT_FALSE(s.ReverseControl);
    EXPECT_EQ(s.CenterInput, 127);
    EXPECT_EQ(s.MinInput, 0);
    EXPECT_EQ(s.MaxInput, 255);
    EXPECT_EQ(s.ParkAzimuth, -1);
    EXPECT_EQ(s.Drive, DriveKind::Card);
    EXPECT_EQ(s.HamlibModel, 0);
    EXPECT_EQ(s.HamlibDevice, "");
    EXPECT_EQ(s.HamlibSpeed, 0);
    EXPECT_EQ(s.HamlibConf, "");
    // The calibration is built at the end of the load.
    EXPECT_EQ(s.Calibration[255], 360);
    EXPECT_EQ(s.Calibration[127], 180);
}

// A negative count of ticks or degrees from an edited file would unbalance
// the brake (a BreakTime of -1 releases it and never starts the motor nor
// engages the brake again): such counts read as 0.
TEST_F(SettingsFile, NegativeCountsReadAsZero) {
    const RotorTable t = Load(
        "[Rotor1]\nName=One\nBreakTime=-1\nMaxTurnTime=-700\nMinimumDelta=-3\nStallTime=-45\nReverseDelay=-2\n"
        "[Rotor2]\nName=Two\nBreakTime=65535\nMaxTurnTime=12\nMinimumDelta=0\nStallTime=0\nReverseDelay=4\n");
    const RotorSlot& one = t.Slot(1);
    EXPECT_EQ(one.BreakTime, 0);
    EXPECT_EQ(one.MaxTurnTime, 0);
    EXPECT_EQ(one.MinimumDelta, 0);
    EXPECT_EQ(one.StallTime, 0);
    EXPECT_EQ(one.ReverseDelay, 0);
    const RotorSlot& two = t.Slot(2);
    // The cut to 16 bits has to come before the test for a negative count. Tested first, 65535
    // would pass as positive and then turn into -1.
    EXPECT_EQ(two.BreakTime, 0) << "65535 keeps its low 16 bits, -1";
    EXPECT_EQ(two.MaxTurnTime, 12);
    EXPECT_EQ(two.StallTime, 0);
    EXPECT_EQ(two.ReverseDelay, 4);
}

TEST_F(SettingsFile, NamesDecideWhichSlotsAreEnabled) {
    // Only the exact spelling "N/A" disables a slot. All four sections carry Smooth=2, so the
    // value found afterwards tells whether the rest of the section was read.
    const RotorTable t = Load(
        "[Rotor1]\nName=n/a\nSmooth=2\n"
        "[Rotor2]\nName=N/A\nSmooth=2\n"
        "[Rotor3]\nName=\nSmooth=2\n"
        "[Rotor4]\nName=TwelveChars!\nSmooth=2\n");
    EXPECT_TRUE(t.Slot(1).Enabled);
    EXPECT_EQ(t.Slot(1).Smooth, 2);
    EXPECT_FALSE(t.Slot(2).Enabled);
    EXPECT_EQ(t.Slot(2).Smooth, 1);  // not read
    // An empty Name is not the same as a missing one: the slot is enabled and keeps the empty
    // text, where a missing key would read as "N/A".
    EXPECT_TRUE(t.Slot(3).Enabled);
    EXPECT_EQ(t.Slot(3).Name, "");
    EXPECT_TRUE(t.Slot(4).Enabled);
    // Names hold at most ten bytes, so the last two of these twelve are dropped.
    EXPECT_EQ(t.Slot(4).Name, "TwelveChar");
}

TEST_F(SettingsFile, PcioOrComModeIgnoresSlotsThreeAndFourExceptBitKeysAndNames) {
    for (const char* mode : {"UsePCIO", "UseCOM"}) {
        const std::string rotor3 = "[Rotor3]\r\nName=Three\r\nBitcw=2\r\nBitccw=5\r\nSmooth=4\r\n";
        const std::string text = std::string("[General]\r\n") + mode + "=1\r\n" +
                                 "[Rotor1]\r\nName=One\r\nSmooth=4\r\n" + rotor3 + "[Rotor4]\r\nName=Four\r\n";
        RotorTable t = Load(text);
        EXPECT_TRUE(t.Slot(1).Enabled) << mode;
        EXPECT_EQ(t.Slot(1).Smooth, 4);
        for (const int n : {3, 4}) {
            EXPECT_FALSE(t.Slot(n).Enabled) << mode << " slot " << n;
            EXPECT_EQ(t.Slot(n).Smooth, 1);
            for (const int16_t azimuth : t.Slot(n).Calibration) EXPECT_EQ(azimuth, 0);
        }
        EXPECT_EQ(t.Slot(3).Name, "Three");
        EXPECT_EQ(t.Slot(3).Bitcw, 4);
        EXPECT_EQ(t.Slot(3).Bitccw, 32);

        t.Slot(4).Name = "Vier";
        ASSERT_TRUE(SaveSettings(t, links, path).ok);
        const std::string saved = ReadText(path);
        // Slot 3's section is as it was, slot 4's holds its new name and nothing
        // more, and only the section of slot 2, new in the file, comes after them.
        EXPECT_TRUE(saved.ends_with(rotor3 + "[Rotor4]\r\nName=Vier\r\n\r\n[Rotor2]\r\nName=N/A\r\n")) << saved;
        EXPECT_TRUE(OnDisk().Find("Rotor1", "Input255"));
    }
}

TEST_F(SettingsFile, AliasSpellingsSurviveSaveAndNextLoad) {
    RotorTable t = Load("[General]\npcioPort=5\ncomPort=7\nShowMyLoc=1\n");
    EXPECT_EQ(t.pcioPort, 5);
    EXPECT_EQ(t.comPort, 7);
    EXPECT_TRUE(t.ShowMyLoc);
    ASSERT_TRUE(SaveSettings(t, links, path).ok);
    const std::string saved = ReadText(path);
    EXPECT_NE(saved.find("\nPCIOport=5\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nCOMport=7\n"), std::string::npos);
    EXPECT_NE(saved.find("\nShowMyloc=1\n"), std::string::npos);
    EXPECT_EQ(saved.find("pcioPort"), std::string::npos);
    EXPECT_EQ(saved.find("comPort"), std::string::npos);
    EXPECT_EQ(saved.find("ShowMyLoc"), std::string::npos);
    const RotorTable again = LoadFromDisk();
    EXPECT_EQ(again.pcioPort, 5);
    EXPECT_EQ(again.comPort, 7);
    EXPECT_TRUE(again.ShowMyLoc);
}

// Found by fuzzing: a name cut to ten characters right after a blank read
// differently after the next save, which cannot write blanks at the end.
TEST_F(SettingsFile, CutTextsReadTheSameAfterASave) {
    RotorTable t = Load("[User]\nLocator=JO11S LA\n[Rotor2]\nName=VHF  demo settings\n");
    EXPECT_EQ(t.Slot(2).Name, "VHF  demo");
    EXPECT_EQ(t.Locator, "JO11S");
    ASSERT_TRUE(SaveSettings(t, links, path).ok);
    EXPECT_EQ(LoadFromDisk().Slot(2).Name, "VHF  demo");
}

// One text and the values it must give in three field types: unsigned 16 bits, unsigned 8 bits and
// signed 16 bits.
struct WidthCase {
    const char* value;
    uint16_t inputPort;
    uint8_t pcioPort;
    int16_t smooth;
    // GoogleTest calls this to show the parameter. Without it, a failure would print the raw bytes
    // of the struct instead of the text that was tried.
    friend void PrintTo(const WidthCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }
};

class SettingsWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(SettingsWidth, ValuesKeepTheirLowBits) {
    TempDir dir;
    const std::string path = dir.File("zerodida.Ini");
    const std::string v = GetParam().value;
    WriteText(path, "[General]\nInputPort=" + v + "\npcioPort=" + v + "\n[Rotor1]\nName=x\nSmooth=" + v + "\n");
    RotorTable t;
    LinkSettings links;
    LoadSettings(t, links, path);
    EXPECT_EQ(t.InputPort, GetParam().inputPort) << v;
    EXPECT_EQ(t.pcioPort, GetParam().pcioPort) << v;
    EXPECT_EQ(t.Slot(1).Smooth, GetParam().smooth) << v;
}

// Both "$" and "0x" mark hexadecimal. A number too wide for its field keeps its low bits: 70000 -
// 65536 = 4464, which is 0x1170, so the byte gets 0x70; 40000 as a signed value is 40000 - 65536 =
// -25536. "abc" is no number, so each key takes its own default: 436, 0 and 0.
INSTANTIATE_TEST_SUITE_P(Values, SettingsWidth,
                         ::testing::Values(WidthCase{"$1B4", 436, 0xB4, 436}, WidthCase{"0x1b4", 436, 0xB4, 436},
                                           WidthCase{"abc", 436, 0, 0}, WidthCase{"300", 300, 44, 300},
                                           WidthCase{"70000", 4464, 0x70, 4464}, WidthCase{"-1", 65535, 255, -1},
                                           WidthCase{"40000", 40000, 0x40, -25536},
                                           WidthCase{"$FFFFFFFF", 65535, 255, -1}));

// A file without the key, with it empty and with malformed points gives
// every entry of the slot's table as the three-point curve does; usable
// points give their own curve.
TEST_F(SettingsFile, ATableWithoutUsablePointsIsTheThreePointCurveWhole) {
    const std::string slot = "[Rotor1]\nName=One\nMinInput=4\nCenterInput=120\nMaxInput=250\nCenterSouth=0\n";
    const RotorTable without = Load(slot);
    for (const char* points : {"CalibrationPoints=\n", "CalibrationPoints=4:180\n", "CalibrationPoints=4:180;250:179\n"})
        EXPECT_EQ(Load(slot + points).Slot(1).Calibration, without.Slot(1).Calibration) << points;
    const RotorTable with = Load(slot + "CalibrationPoints=4:180,120:360,250:179\n");
    EXPECT_NE(with.Slot(1).Calibration, without.Slot(1).Calibration);
    EXPECT_EQ(with.Slot(1).Calibration[120], 360);
}

// The points are written once a slot has them, and from then on also when
// they are cleared; a file that never had them gets no
// such line. Every other line stays byte for byte.
TEST_F(SettingsFile, CalibrationPointsAreWrittenOnceTheyHoldSomething) {
    RotorTable t = Load("[Rotor1]\r\nName=One\r\n; hand-made comment\r\nSmooth = 2\r\n\r\n[Rotor2]\r\nName=Two\r\n");
    ASSERT_TRUE(SaveSettings(t, links, path).ok);
    EXPECT_FALSE(OnDisk().Find("Rotor1", "CalibrationPoints"));
    EXPECT_FALSE(OnDisk().Find("Rotor2", "CalibrationPoints"));

    t.Slot(1).CalibrationPoints = "3:0, 131:180,250:360";
    ASSERT_TRUE(SaveSettings(t, links, path).ok);
    const std::string saved = ReadText(path);
    EXPECT_NE(saved.find("\r\nCalibrationPoints=3:0, 131:180,250:360\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("; hand-made comment\r\nSmooth = 2\r\n"), std::string::npos) << saved;
    EXPECT_EQ(LoadFromDisk().Slot(1).CalibrationPoints, "3:0, 131:180,250:360");
    EXPECT_FALSE(OnDisk().Find("Rotor2", "CalibrationPoints"));

    t.Slot(1).CalibrationPoints.clear();
    ASSERT_TRUE(SaveSettings(t, links, path).ok);
    EXPECT_EQ(OnDisk().Find("Rotor1", "CalibrationPoints"), "");
    std::string expected = saved;
    expected.replace(expected.find("3:0, 131:180,250:360"), 20, "");
    EXPECT_EQ(ReadText(path), expected);
}

// The calibration assistant's Save: the slot's limits, points and table,
// and no other key, not even one that changed in memory.
TEST_F(SettingsFile, SaveCalibrationWritesTheSlotsCalibrationAlone) {
    const std::string text =
        "[General]\nSound=0\n[Rotor1]\nName=One\nMinInput=0\n; by hand\nCenterInput = 127\nSmooth=2\n"
        "[Rotor2]\nName=Two\nMinInput=3\n";
    RotorTable t = Load(text);
    t.Sound = true;
    t.Slot(1).Smooth = 4;
    t.Slot(1).MinInput = 8;
    t.Slot(1).CenterInput = 139;
    t.Slot(1).MaxInput = 247;
    t.Slot(1).CalibrationPoints = "8:0,139:180,247:360";
    t.Slot(2).MinInput = 9;
    BuildCalibration(t);
    ASSERT_TRUE(SaveCalibration(t, 1, path).ok);
    std::string expected =
        "[General]\nSound=0\n[Rotor1]\nName=One\nMinInput=8\n; by hand\nCenterInput=139\nSmooth=2\nMaxInput=247\n"
        "CalibrationPoints=8:0,139:180,247:360\n";
    for (int reading = 0; reading < kCalibrationSize; ++reading)
        expected += "Input" + std::to_string(reading) + "=" +
                    std::to_string(t.Slot(1).Calibration[static_cast<size_t>(reading)]) + "\n";
    expected += "[Rotor2]\nName=Two\nMinInput=3\n";
    EXPECT_EQ(ReadText(path), expected);
    EXPECT_EQ(LoadFromDisk().Slot(1).Calibration, t.Slot(1).Calibration);
}

// The simulated pot's keys are the operator's: read for a fitted slot,
// never written, kept as they stand.
TEST_F(SettingsFile, SimulatedPotKeysAreReadAndNeverWritten) {
    const std::string text =
        "[Rotor1]\nName=One\nSimulatedLowStop = 8\nSimulatedHighStop=247\nSimulatedBow=-5\n[Rotor2]\nName=Two\n";
    RotorTable t = Load(text);
    EXPECT_EQ(t.Slot(1).SimulatedLowStop, 8);
    EXPECT_EQ(t.Slot(1).SimulatedHighStop, 247);
    EXPECT_EQ(t.Slot(1).SimulatedBow, -5);
    EXPECT_EQ(t.Slot(2).SimulatedLowStop, 0);
    EXPECT_EQ(t.Slot(2).SimulatedHighStop, 255);
    EXPECT_EQ(t.Slot(2).SimulatedBow, 0);
    t.Slot(1).SimulatedBow = 7;
    ASSERT_TRUE(SaveSettings(t, links, path).ok);
    const std::string saved = ReadText(path);
    EXPECT_NE(saved.find("SimulatedLowStop = 8\nSimulatedHighStop=247\nSimulatedBow=-5\n"), std::string::npos);
    EXPECT_FALSE(OnDisk().Find("Rotor2", "SimulatedBow"));
}

TEST_F(SettingsFile, WordYesFallsBackAndTwoIsTrue) {
    // A switch is read as a number and any nonzero value is on. A word is no number and gives the
    // key's default, so "yes" leaves Sound on and Again off.
    const RotorTable t = Load(
        "[General]\nSound=yes\nAgain=yes\nAutoRotate=2\nMaskXORInput=2\nMaskXOROutput=yes\n"
        "[Rotor1]\nName=x\nCenterSouth=yes\nReverseControl=2\n");
    EXPECT_TRUE(t.Sound);
    EXPECT_FALSE(t.Again);
    EXPECT_TRUE(t.AutoRotate);
    // The mask switches are stored as a full byte, so any nonzero number becomes 255 and not the
    // number itself.
    EXPECT_EQ(t.MaskXORInput, 255);
    EXPECT_EQ(t.MaskXOROutput, 0);
    EXPECT_TRUE(t.Slot(1).CenterSouth);
    EXPECT_TRUE(t.Slot(1).ReverseControl);
}

TEST_F(SettingsFile, BitNumbersBecomeOneBitMasksForEverySlot) {
    // The mask acts like a 32-bit shift of 1 whose count keeps its low five bits, with the result
    // cut to a byte. So 8 gives 256, cut to 0; 32 wraps to 0 and gives 1; 259 = 8 * 32 + 3 gives
    // 8; -1 becomes 31 and gives 0. "x" is no number and reads as 0, which gives 1.
    const std::pair<const char*, uint8_t> cases[] = {{"0", 1},  {"3", 8},  {"7", 128}, {"8", 0},   {"31", 0},
                                                     {"32", 1}, {"33", 2}, {"259", 8}, {"-1", 0},  {"x", 1}};
    for (const auto& [number, mask] : cases) {
        // Slot 4 is disabled by its name, and its bit keys still count.
        const RotorTable t = Load(std::string("[Rotor4]\nBitSelect=") + number + "\nBitcw=" + number +
                                  "\nBitccw=" + number + "\nBitReleaseBreak=" + number + "\n");
        const RotorSlot& s = t.Slot(4);
        EXPECT_FALSE(s.Enabled);
        EXPECT_EQ(s.BitSelect, mask) << number;
        EXPECT_EQ(s.Bitcw, mask) << number;
        EXPECT_EQ(s.Bitccw, mask) << number;
        EXPECT_EQ(s.BitReleaseBreak, mask) << number;
    }
}

TEST(ParseInitString, ItemsBecomeBytesAndUnparsableItemsAreSkipped) {
    // Each item is cut to its low byte, so 300 gives 300 - 256 = 44 and -1 gives 255. A blank
    // before a number is accepted, one after it spoils the item. Hexadecimal needs "$" here:
    // "0x10" is skipped, although the numeric settings accept that form. A number too large to
    // parse is skipped as well, not cut.
    const std::pair<std::string, std::vector<uint8_t>> cases[] = {
        {"1,$FF, 3", {1, 255, 3}},
        {"300", {44}},
        {"", {}},
        {"-1,+2", {255, 2}},
        {"1,,2,", {1, 2}},
        {"1,x,2", {1, 2}},
        {"3 ,4", {4}},
        {",,,", {}},
        {"0x10,$10", {16}},
        {"99999999999999999999,7", {7}},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(ParseInitString(text), bytes) << '"' << text << '"';

    std::string many;
    // With 300 valid items the result must stop at 255 bytes, and the rest are dropped.
    for (int i = 0; i < 300; ++i) many += "1,";
    EXPECT_EQ(ParseInitString(many).size(), 255u);
}

TEST_F(SettingsFile, InitTextGivesInitBytes) {
    const RotorTable t = Load("[General]\nInit=1,$FF, 3\n");
    // The text is kept exactly as typed, since that is what a save writes back; the bytes are
    // derived from it at load.
    EXPECT_EQ(t.Init, "1,$FF, 3");
    EXPECT_EQ(t.InitBytes, (std::vector<uint8_t>{1, 255, 3}));
}

TEST_F(SettingsFile, CalibrationIsWrittenForEnabledSlotsAndNeverRead) {
    RotorTable t = Load("[Rotor1]\nName=One\nInput10=999\n[Rotor3]\nName=Three\nRotationRange=90\n");
    EXPECT_NE(t.Slot(1).Calibration[10], 999);
    ASSERT_TRUE(SaveSettings(t, links, path).ok);
    const IniFile saved = OnDisk();
    for (const int n : {1, 3}) {
        for (int reading = 0; reading < kCalibrationSize; ++reading)
            EXPECT_EQ(saved.ReadInteger("Rotor" + std::to_string(n), "Input" + std::to_string(reading), -9999),
                      t.Slot(n).Calibration[static_cast<size_t>(reading)])
                << n << " Input" << reading;
    }
    EXPECT_EQ(saved.ReadInteger("Rotor3", "Input255", 0), 90);
    EXPECT_FALSE(saved.Find("Rotor2", "Input0"));
    EXPECT_FALSE(saved.Find("Rotor4", "Input0"));
    EXPECT_FALSE(saved.Find("Rotor2", "Smooth"));
    EXPECT_EQ(saved.Find("Rotor2", "Name"), "N/A");
}

// Everything a Save writes, set away from its default, comes back at the next load.
TEST_F(SettingsFile, EverySavedSettingRoundTrips) {
    RotorTable t;
    t.UsePCIO = true;
    t.UseCOM = true;
    t.InputPort = 0x300;
    t.OutputPort = 65535;
    t.InitPort = 1;
    t.Init = "$80, 7";
    t.MaskXORInput = 255;
    t.MaskXOROutput = 255;
    t.Again = true;
    t.Sound = false;
    t.AutoRotate = true;
    t.AcceptRemote = true;
    t.UseLibrary = true;
    t.ShowAzi = true;
    t.ShowMyLoc = true;
    t.pcioPort = 200;
    t.comPort = -3;
    t.portAccess = PortAccess::Simulated;
    links.NetworkControl = true;
    links.NetworkAddress = "::1";
    links.NetworkPort = 14533;
    t.NetworkElevationRotor = 2;
    links.NetworkMaxClients = 100;
    links.UdpControl = true;
    links.UdpControlAddress = "0.0.0.0";
    links.UdpControlPort = 12100;
    links.UdpControlRotor = 3;
    links.N1mmRotor = true;
    links.N1mmRotorAddress = "::";
    links.N1mmRotorPort = 12140;
    links.N1mmStatusTarget = "[::1]:13110";
    links.ControllerEmulation = EmulatedController::Easycomm2;
    links.ControllerEmulationRotor = 3;
    RotorSlot& s = t.Slot(2);
    s.Name = "Big Yagi";
    s.Enabled = true;
    s.CenterSouth = false;
    s.RotationRange = 90;
    s.Smooth = 5;
    s.MaxTurnTime = 2000;
    s.MinimumDelta = 20;
    s.BreakTime = 0;
    s.StallTime = 0;
    s.ReverseDelay = 9;
    s.ReverseControl = true;
    s.CenterInput = 100;
    s.MinInput = 3;
    s.MaxInput = 250;
    s.ParkAzimuth = 180;
    s.Drive = DriveKind::Hamlib;
    s.HamlibModel = 603;
    s.HamlibDevice = "/dev/ttyUSB0";
    s.HamlibSpeed = 9600;
    s.HamlibConf = "post_write_delay=10,timeout=500";
    BuildCalibration(t);
    ASSERT_TRUE(SaveSettings(t, links, path).ok);

    const RotorTable r = LoadFromDisk();
    EXPECT_TRUE(r.UsePCIO);
    EXPECT_TRUE(r.UseCOM);
    EXPECT_EQ(r.InputPort, 0x300);
    EXPECT_EQ(r.OutputPort, 65535);
    EXPECT_EQ(r.InitPort, 1);
    EXPECT_EQ(r.Init, "$80, 7");
    EXPECT_EQ(r.InitBytes, (std::vector<uint8_t>{128, 7}));
    EXPECT_EQ(r.MaskXORInput, 255);
    EXPECT_EQ(r.MaskXOROutput, 255);
    EXPECT_TRUE(r.Again);
    EXPECT_FALSE(r.Sound);
    EXPECT_TRUE(r.AutoRotate);
    EXPECT_TRUE(r.AcceptRemote);
    EXPECT_TRUE(r.UseLibrary);
    EXPECT_TRUE(r.ShowAzi);
    EXPECT_TRUE(r.ShowMyLoc);
    EXPECT_EQ(r.pcioPort, 200);
    EXPECT_EQ(r.comPort, -3);
    EXPECT_EQ(r.portAccess, PortAccess::Simulated);
    EXPECT_TRUE(links.NetworkControl);
    EXPECT_EQ(links.NetworkAddress, "::1");
    EXPECT_EQ(links.NetworkPort, 14533);
    EXPECT_EQ(r.NetworkElevationRotor, 2);
    EXPECT_EQ(links.NetworkMaxClients, 100);
    EXPECT_TRUE(links.UdpControl);
    EXPECT_EQ(links.UdpControlAddress, "0.0.0.0");
    EXPECT_EQ(links.UdpControlPort, 12100);
    EXPECT_EQ(links.UdpControlRotor, 3);
    EXPECT_TRUE(links.N1mmRotor);
    EXPECT_EQ(links.N1mmRotorAddress, "::");
    EXPECT_EQ(links.N1mmRotorPort, 12140);
    EXPECT_EQ(links.N1mmStatusTarget, "[::1]:13110");
    EXPECT_EQ(links.ControllerEmulation, EmulatedController::Easycomm2);
    EXPECT_EQ(links.ControllerEmulationRotor, 3);
    const RotorSlot& q = r.Slot(2);
    EXPECT_TRUE(q.Enabled);
    EXPECT_EQ(q.Name, "Big Yagi");
    EXPECT_FALSE(q.CenterSouth);
    EXPECT_EQ(q.RotationRange, 90);
    EXPECT_EQ(q.StallTime, 0);
    EXPECT_EQ(q.ReverseDelay, 9);
    EXPECT_EQ(q.Smooth, 5);
    EXPECT_EQ(q.MaxTurnTime, 2000);
    EXPECT_EQ(q.MinimumDelta, 20);
    EXPECT_EQ(q.BreakTime, 0);
    EXPECT_TRUE(q.ReverseControl);
    EXPECT_EQ(q.CenterInput, 100);
    EXPECT_EQ(q.MinInput, 3);
    EXPECT_EQ(q.MaxInput, 250);
    EXPECT_EQ(q.ParkAzimuth, 180);
    EXPECT_EQ(q.Drive, DriveKind::Hamlib);
    EXPECT_EQ(q.HamlibModel, 603);
    EXPECT_EQ(q.HamlibDevice, "/dev/ttyUSB0");
    EXPECT_EQ(q.HamlibSpeed, 9600);
    EXPECT_EQ(q.HamlibConf, "post_write_delay=10,timeout=500");
    EXPECT_EQ(q.Calibration, s.Calibration);
    EXPECT_FALSE(OnDisk().Find("User", "Locator")) << "Save does not write the own locator";
}

// The keys a first Save puts in a new file, in the order they are written
// and in their written spelling: ports unsigned, other numbers signed,
// switches as 1 and 0, the two-word settings as their words.
TEST_F(SettingsFile, AFirstSaveWritesEveryKeyInItsOrder) {
    RotorTable t;
    t.OutputPort = 65535;
    t.MaskXOROutput = 255;
    t.Init = "1, $FF";
    t.pcioPort = 200;
    t.comPort = -3;
    t.portAccess = PortAccess::Simulated;
    test::EnableWithFileDefaults(t, 2, "Mast");
    t.Slot(2).Drive = DriveKind::Hamlib;
    t.Slot(2).HamlibDevice = "/dev/ttyUSB0";
    BuildCalibration(t);
    ASSERT_TRUE(SaveSettings(t, links, path).ok);

    std::string expected =
        "[General]\nMaskXORInput=0\nMaskXOROutput=1\nInputPort=436\nOutputPort=65535\nInitPort=439\n"
        "Init=1, $FF\nAgain=0\nSound=1\nAutoRotate=1\nAcceptRemote=0\nUseLibrary=0\nUsePCIO=0\nUseCOM=0\n"
        "PCIOport=200\nCOMport=-3\nShowAzi=0\nShowMyloc=0\nPortAccess=simulated\nNetworkControl=0\n"
        "NetworkAddress=127.0.0.1\nNetworkPort=4533\nNetworkElevationRotor=0\nNetworkMaxClients=64\n"
        "UdpControl=0\nUdpControlAddress=127.0.0.1\nUdpControlPort=12000\nUdpControlRotor=1\n"
        "N1mmRotor=0\nN1mmRotorAddress=127.0.0.1\nN1mmRotorPort=12040\nN1mmStatusTarget=127.0.0.1:13010\n"
        "ControllerEmulation=off\nControllerEmulationRotor=1\n"
        "WebControl=0\nWebAddress=127.0.0.1\nWebPort=8080\nWebLogin=remote\nWebCertificate=\nWebKey=\n"
        "MqttControl=0\nMqttBroker=127.0.0.1:1883\nMqttTopic=\nMqttUser=\nMqttCaFile=\nMqttStation=\n"
        "\n[Rotor1]\nName=N/A\n"
        "\n[Rotor2]\nName=Mast\nCenterSouth=1\nRotationRange=360\nSmooth=0\nMaxTurnTime=700\nMinimumDelta=3\n"
        "BreakTime=10\nStallTime=45\nReverseDelay=10\nReverseControl=0\nCenterInput=127\nMinInput=0\nMaxInput=255\nParkAzimuth=-1\n"
        "Drive=hamlib\nHamlibModel=0\nHamlibDevice=/dev/ttyUSB0\nHamlibSpeed=0\nHamlibConf=\n";
    for (int reading = 0; reading < kCalibrationSize; ++reading)
        expected += "Input" + std::to_string(reading) + "=" +
                    std::to_string(t.Slot(2).Calibration[static_cast<size_t>(reading)]) + "\n";
    expected += "\n[Rotor3]\nName=N/A\n\n[Rotor4]\nName=N/A\n";
    EXPECT_EQ(ReadText(path), expected);
}

// The defaults come from the keys, not from what the table held before.
TEST_F(SettingsFile, MissingGeneralKeysTakeTheirDefaultsOverEarlierValues) {
    RotorTable t;
    t.UseCOM = true;
    t.Init = "1";
    t.MaskXOROutput = 255;
    t.Again = true;
    t.UseLibrary = true;
    t.ShowAzi = true;
    t.ShowMyLoc = true;
    t.AcceptRemote = true;
    LoadSettings(t, links, path);
    EXPECT_FALSE(t.UseCOM);
    EXPECT_EQ(t.Init, "");
    EXPECT_EQ(t.MaskXOROutput, 0);
    EXPECT_FALSE(t.Again);
    EXPECT_FALSE(t.UseLibrary);
    EXPECT_FALSE(t.ShowAzi);
    EXPECT_FALSE(t.ShowMyLoc);
    EXPECT_FALSE(t.AcceptRemote);
}

TEST_F(SettingsFile, ProjectWordsAreReadWithoutRegardToCase) {
    const std::pair<const char*, PortAccess> access[] = {
        {"SIMULATED", PortAccess::Simulated}, {"Hardware", PortAccess::Hardware}, {"bogus", PortAccess::Hardware}};
    for (const auto& [word, expected] : access)
        EXPECT_EQ(Load(std::string("[General]\nPortAccess=") + word + "\n").portAccess, expected) << word;
    const std::pair<const char*, DriveKind> drives[] = {
        {"HAMLIB", DriveKind::Hamlib}, {"Card", DriveKind::Card}, {"serial", DriveKind::Card}};
    for (const auto& [word, expected] : drives)
        EXPECT_EQ(Load(std::string("[Rotor1]\nName=x\nDrive=") + word + "\n").Slot(1).Drive, expected) << word;
    const std::pair<const char*, EmulatedController> controllers[] = {
        {"GS232A", EmulatedController::Gs232a},     {"gs232b", EmulatedController::Gs232b},
        {"EasyComm2", EmulatedController::Easycomm2}, {"easycomm3", EmulatedController::Easycomm3},
        {"off", EmulatedController::Off},
        {"gs-232a", EmulatedController::Off},       {"", EmulatedController::Off}};
    for (const auto& [word, expected] : controllers) {
        Load(std::string("[General]\nControllerEmulation=") + word + "\n");
        EXPECT_EQ(links.ControllerEmulation, expected) << word;
    }
}

// The lines of `text` with their own line endings.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t newline = text.find('\n', pos);
        // The end lies just past the newline, so a line keeps its "\n" or "\r\n". A last line
        // without one runs to the end of the text.
        const size_t end = newline == std::string::npos ? text.size() : newline + 1;
        lines.push_back(text.substr(pos, end - pos));
        // Each pass moves at least one character on, so the loop ends, and text that closes with a
        // newline gives no empty extra line.
        pos = end;
    }
    return lines;
}

// SettingsFile already derives from Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class HandEditedFile : public SettingsFile, public ::testing::WithParamInterface<std::string> {};

TEST_P(HandEditedFile, LinesTheProgramDoesNotWriteSurviveSaves) {
    const std::string& eol = GetParam();
    const std::vector<std::string> kept = {
        "; ZRK Rotator settings, edited by hand" + eol,
        eol,
        "[General]" + eol,
        "  ; the card sits at 300 hex" + eol,
        "Comment text without an equals sign" + eol,
        "UnknownKey = some value " + eol,
        eol,
        "[Rotor1]" + eol,
        "Bitcw=3" + eol,
        "BitSelect = 1" + eol,
        "; slot 2 is not fitted" + eol,
        eol,
    };
    std::string text;
    for (const std::string& line : kept) {
        text += line;
        if (line == "[General]" + eol) text += "Sound=0" + eol;
        if (line == "[Rotor1]" + eol) text += "Name=One" + eol + "Smooth=2" + eol;
    }
    RotorTable t = Load(text);
    ASSERT_TRUE(t.Slot(1).Enabled);
    EXPECT_EQ(t.Slot(1).Bitcw, 8);

    std::string afterFirst;
    for (int round = 0; round < 3; ++round) {
        t.Slot(1).Smooth = static_cast<int16_t>(round);
        t.Sound = round % 2 == 0;
        ASSERT_TRUE(SaveSettings(t, links, path).ok);
        if (round == 0) afterFirst = ReadText(path);
    }
    const std::string saved = ReadText(path);
    // The untouched lines are all there, byte for byte and in their order.
    const std::vector<std::string> lines = LinesOf(saved);
    size_t next = 0;
    for (const std::string& line : lines)
        if (next < kept.size() && line == kept[next]) ++next;
    EXPECT_EQ(next, kept.size()) << "missing: " << (next < kept.size() ? kept[next] : "") << "\n" << saved;
    for (const std::string& line : lines) EXPECT_TRUE(line.ends_with(eol)) << line;
    EXPECT_EQ(LoadFromDisk().Slot(1).Bitcw, 8);
    // Saving the same settings again leaves the file byte for byte as it was.
    t.Slot(1).Smooth = 0;
    t.Sound = true;
    ASSERT_TRUE(SaveSettings(t, links, path).ok);
    EXPECT_EQ(ReadText(path), afterFirst);
}

// GoogleTest allows only letters, digits and underscores in test names, so the line endings
// themselves cannot serve as names.
INSTANTIATE_TEST_SUITE_P(LineEndings, HandEditedFile, ::testing::Values("\n", "\r\n"),
                         [](const auto& param) { return param.param == "\n" ? "LF" : "CRLF"; });

TEST_F(SettingsFile, FailedWriteSaysSoAndChangesNothing) {
    const std::string old = "[General]\r\nSound=1\r\n[User]\r\nLocator=JO11SL\r\n[Rotor1]\r\nName=One\r\n";
    // No room for the name of the file the new text must go to first.
    path = dir.File(test::LongestFileName(".Ini"));
    RotorTable t = Load(old);
    t.Sound = false;

    const SettingsWriteResult save = SaveSettings(t, links, path);
    EXPECT_FALSE(save.ok);
    EXPECT_EQ(save.message, "Unable to write to " + path);
    const SettingsWriteResult locator = SaveOwnLocator("JO22AB", path);
    EXPECT_FALSE(locator.ok);
    EXPECT_EQ(locator.message, "Unable to write to " + path);
    EXPECT_EQ(ReadText(path), old);

    const std::string nowhere = dir.File("missing/zerodida.Ini");
    EXPECT_EQ(SaveSettings(t, links, nowhere).message, "Unable to write to " + nowhere);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "missing"));
}

TEST_F(SettingsFile, UnreadableFileIsNotReplaced) {
    // A directory in the file's place stands for any file that cannot be read.
    std::filesystem::create_directory(path);
    const RotorTable t = LoadFromDisk();
    EXPECT_EQ(t.Locator, "JO11SL");
    EXPECT_FALSE(SaveSettings(t, links, path).ok);
    EXPECT_FALSE(SaveOwnLocator("JO22AB", path).ok);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(SettingsFile, NamesCountCharactersAndWindowsNamesReadRight) {
    const std::string text = "[Rotor1]\r\nName=Nordstern\xC3\xBCX\r\n[Rotor2]\r\nName=S\xFC" "dantenne\r\n";
    const RotorTable t = Load(text);
    // Ten characters, eleven bytes of UTF-8 each.
    EXPECT_EQ(t.Slot(1).Name, "Nordstern\u00FC");
    EXPECT_EQ(t.Slot(2).Name, "S\u00FC" "dantenne");
    ASSERT_TRUE(SaveSettings(t, links, path).ok);
    EXPECT_NE(ReadText(path).find("[Rotor2]\r\nName=S\xFC" "dantenne\r\n"), std::string::npos)
        << "the untouched name keeps its Windows-1252 bytes";
    EXPECT_EQ(LoadFromDisk().Slot(2).Name, "S\u00FC" "dantenne");
}

TEST_F(SettingsFile, ReadOnlyFileIsNotWritten) {
    const std::string old = "[General]\nSound=1\n";
    RotorTable t = Load(old);
    std::filesystem::permissions(path, std::filesystem::perms(0444));
    t.Sound = false;
    EXPECT_EQ(SaveSettings(t, links, path).message, "Unable to write to " + path);
    EXPECT_EQ(SaveOwnLocator("JO22AB", path).message, "Unable to write to " + path);
    EXPECT_EQ(ReadText(path), old);
}

TEST_F(SettingsFile, FileThatCannotBeReadIsNamedWithTheReason) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         "it is not a regular file"},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is not a regular file"},
        {"over the limit",
         [](const std::string& p) {
             WriteText(p, "[General]\nSound=0\n");
             std::filesystem::resize_file(p, IniFile::kMaxFileBytes + 1);
         },
         "it is larger than 16 MiB"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        c.make(path);
        RotorTable t;
        const SettingsReadResult read = LoadSettings(t, links, path);
        EXPECT_FALSE(read.ok) << c.what;
        EXPECT_EQ(read.message, "The settings file " + path + " was not read: " + c.reason +
                                    ". The program runs on the default settings.")
            << c.what;
        EXPECT_TRUE(t.Sound) << c.what;
    }
    std::filesystem::remove(path);
    RotorTable t;
    EXPECT_TRUE(LoadSettings(t, links, path).ok) << "a missing file is no fault";
    WriteText(path, "[General]\nSound=0\n");
    EXPECT_TRUE(LoadSettings(t, links, path).ok);
}

TEST_F(SettingsFile, OwnLocatorIsWrittenAloneAndReadCutToSix) {
    // With no file yet, the save creates one that holds just the locator and no other settings.
    EXPECT_TRUE(SaveOwnLocator("JO22AB", path).ok);
    EXPECT_EQ(ReadText(path), "[User]\nLocator=JO22AB\n");

    const std::string text = "; mine\r\n[General]\r\nSound=0\r\n[User]\r\nLocator=jo11slxx\r\n";
    // The locator is cut from eight characters to six, and its case is left as it was typed.
    EXPECT_EQ(Load(text).Locator, "jo11sl");
    EXPECT_TRUE(SaveOwnLocator("JN45AA", path).ok);
    // Only the value changes. The comment, the other section and the line endings stay as they
    // were.
    EXPECT_EQ(ReadText(path), "; mine\r\n[General]\r\nSound=0\r\n[User]\r\nLocator=JN45AA\r\n");
    EXPECT_EQ(LoadFromDisk().Locator, "JN45AA");
}

// The station bus's keys; its password is in a file of its own, never a
// key of the settings file.
TEST_F(SettingsFile, StationBusKeys) {
    Load("[General]\n");
    EXPECT_FALSE(links.MqttControl);
    EXPECT_EQ(links.MqttBroker, "127.0.0.1:1883");
    EXPECT_EQ(links.MqttTopic, "") << "empty: zrk-rotator/ and the host name";
    EXPECT_EQ(links.MqttStation, "");
    RotorTable t = Load("[General]\nMqttControl=1\nMqttBroker=broker.club.lan:8883\nMqttTopic=club/tower1\n"
                        "MqttUser=tower1\nMqttCaFile=/etc/ca.pem\nMqttStation=club/+\nMqttPasswordFile=/tmp/x\n");
    EXPECT_TRUE(links.MqttControl);
    EXPECT_EQ(links.MqttBroker, "broker.club.lan:8883");
    EXPECT_EQ(links.MqttTopic, "club/tower1");
    EXPECT_EQ(links.MqttUser, "tower1");
    EXPECT_EQ(links.MqttCaFile, "/etc/ca.pem");
    EXPECT_EQ(links.MqttStation, "club/+");
    EXPECT_EQ(links.MqttPasswordFile, "") << "set by the program at start, never read from the file";
    ASSERT_TRUE(SaveSettings(t, links, path).ok);
    const std::string saved = ReadText(path);
    EXPECT_NE(saved.find("MqttStation=club/+\n"), std::string::npos) << saved;
    links.MqttPasswordFile = "/somewhere/mqtt-password";
    ASSERT_TRUE(SaveSettings(t, links, path).ok);
    EXPECT_EQ(ReadText(path).find("/somewhere/mqtt-password"), std::string::npos);
}

TEST_F(SettingsFile, WebPageKeysAndAPasswordThatOnlyItsOwnWriteTouches) {
    RotorTable t = Load("[General]\n");
    EXPECT_FALSE(links.WebControl);
    EXPECT_EQ(links.WebAddress, "127.0.0.1");
    EXPECT_EQ(links.WebPort, 8080);
    EXPECT_EQ(links.webLogin, WebLogin::Remote);
    EXPECT_EQ(links.WebPassword, "");
    t = Load("[General]\nWebControl=1\nWebAddress=::\nWebPort=9000\nWebLogin=ALWAYS\nWebPassword=pbkdf2-sha256$1$a$b\n"
             "WebCertificate=/etc/c.pem\nWebKey=/etc/k.pem\n");
    EXPECT_TRUE(links.WebControl);
    EXPECT_EQ(links.WebAddress, "::");
    EXPECT_EQ(links.WebPort, 9000);
    EXPECT_EQ(links.webLogin, WebLogin::Always);
    EXPECT_EQ(links.WebPassword, "pbkdf2-sha256$1$a$b");
    EXPECT_EQ(links.WebCertificate, "/etc/c.pem");
    Load("[General]\nWebLogin=never\n");
    EXPECT_EQ(links.webLogin, WebLogin::Remote) << "an unknown word is the safe one";

    // A program that runs while the password is set saves what it read,
    // but never the password: the new one stays.
    t = Load("[General]\nWebLogin=always\nWebPassword=old\n");
    ASSERT_TRUE(SaveWebPassword("new", path).ok);
    ASSERT_TRUE(SaveSettings(t, links, path).ok);
    EXPECT_EQ(OnDisk().ReadString("General", "WebPassword", ""), "new");
    EXPECT_EQ(OnDisk().ReadString("General", "WebLogin", ""), "always");
}

}  // namespace
}  // namespace zrk
