// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/Presets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "control/RotorTable.h"
#include "platform/IniFile.h"

namespace zrk {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// A settings file as an operator keeps it: other sections, comments, CRLF
// line ends, odd spacing, and preset lines good and bad.
const std::string kFile =
    "; station settings\r\n"
    "[General]\r\n"
    "Sound=1\r\n"
    "\r\n"
    "[Presets]\r\n"
    "; the ones I use\r\n"
    "Preset1 = Europe , 45\r\n"
    "Preset2=Japan,PM95VQ\r\n"
    "Preset3=,90\r\n"
    "Preset4=Nowhere,ZZ99ZZ\r\n"
    "Preset5=Beacon,DB0ABC\r\n"
    "Preset6=" + std::string(500, 'x') + "\r\n"
    "Preset7=\r\n"
    "Preset8=North,0\r\n"
    "[User]\r\n"
    "Locator=JN76TO\r\n";

class PresetFile : public ::testing::Test {
protected:
    TempDir dir;
    // Only the path is made here. Each test writes its own text first, since the starting file
    // differs between them.
    std::string path = dir.File("zerodida.Ini");
};

TEST_F(PresetFile, GoodLinesArePresetsAndBadOnesAreNamed) {
    WriteText(path, kFile);
    const PresetList list = LoadPresets(path);
    const std::vector<Preset> expected = {
        {"Europe", "45"}, {"Japan", "PM95VQ"}, {"Beacon", "DB0ABC"}, {"North", "0"}};
    EXPECT_EQ(list.presets, expected);
    ASSERT_EQ(list.problems.size(), 3u);
    EXPECT_EQ(list.problems[0].key, 3);
    EXPECT_EQ(list.problems[0].why, "it has no name");
    EXPECT_EQ(list.problems[1].key, 4);
    EXPECT_EQ(list.problems[1].why, "ZZ99ZZ is not a locator");
    EXPECT_EQ(list.problems[2].key, 6);
    EXPECT_EQ(list.problems[2].value.size(), 500u);
    EXPECT_EQ(list.Capacity(), 17u);
    const std::string text = PresetProblemsText(list.problems);
    EXPECT_NE(text.find("Preset4=Nowhere,ZZ99ZZ: ZZ99ZZ is not a locator."), std::string::npos) << text;
    // The long line is shown cut, not in full.
    EXPECT_LT(text.size(), 400u) << text;
    // A control character (a terminal's escape) is shown, not sent.
    const std::string escaped = PresetProblemsText({{9, "Bad\x1b[2J,ZZ99ZZ", "\x1b[2J is not a locator"}});
    EXPECT_EQ(escaped.find('\x1b'), std::string::npos) << escaped;
    EXPECT_NE(escaped.find("Preset9=Bad?[2J,ZZ99ZZ"), std::string::npos) << escaped;
}

TEST_F(PresetFile, SavingKeepsEveryOtherByte) {
    WriteText(path, kFile);
    const PresetList list = LoadPresets(path);
    // An unchanged list must not touch a line. The blanks in "Preset1 = Europe , 45" stay, and
    // North remains at key 8 although key 7 is free.
    ASSERT_TRUE(SavePresets(list.presets, path).ok);
    EXPECT_EQ(ReadText(path), kFile);
    // One preset removed: the rest fill the free keys 1, 2, 5, 7 in order,
    // the key left over is emptied, the lines that are kept stay.
    std::vector<Preset> fewer = list.presets;
    // Index 2 is Beacon. Europe and Japan keep keys 1 and 2, North moves from 8 to 5, key 7 stays
    // empty and key 8 is emptied.
    fewer.erase(fewer.begin() + 2);
    ASSERT_TRUE(SavePresets(fewer, path).ok);
    const std::string after = ReadText(path);
    std::string expected = kFile;
    // Changes the first match. The assertion leaves just this lambda, but it does so before
    // replace() could throw on a position that was not found.
    const auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("Preset5=Beacon,DB0ABC\r\n", "Preset5=North,0\r\n");
    replace("Preset8=North,0\r\n", "Preset8=\r\n");
    EXPECT_EQ(after, expected);
    // A second load and save must change nothing, even with two empty keys now in the file.
    ASSERT_TRUE(SavePresets(LoadPresets(path).presets, path).ok);
    EXPECT_EQ(ReadText(path), expected);
}

TEST_F(PresetFile, EditsChangeOnlyPresetLines) {
    WriteText(path, kFile);
    std::vector<Preset> presets = LoadPresets(path).presets;
    presets[0].name = "EU";                                  // renamed
    // The list goes from Europe, Japan, Beacon, North to EU, Beacon, Japan, and the pushed preset
    // then becomes the fourth.
    std::swap(presets[1], presets[2]);                       // reordered
    presets.pop_back();                                      // removed
    presets.push_back({"Moon station", "W5UN"});             // added
    ASSERT_TRUE(SavePresets(presets, path).ok);
    const PresetList back = LoadPresets(path);
    EXPECT_EQ(back.presets, presets);
    EXPECT_EQ(back.problems.size(), 3u);
    const std::string after = ReadText(path);
    // The bad lines, the comments and the other sections are as they were.
    for (const std::string& line :
         {std::string("; station settings\r\n[General]\r\nSound=1\r\n\r\n[Presets]\r\n; the ones I use\r\n"),
          std::string("Preset3=,90\r\nPreset4=Nowhere,ZZ99ZZ\r\n"), "Preset6=" + std::string(500, 'x') + "\r\n",
          std::string("[User]\r\nLocator=JN76TO\r\n")})
        EXPECT_NE(after.find(line), std::string::npos) << line;
    // Preset1 got a new value, so its line is written afresh and loses the blanks it had around
    // "=" and the comma.
    EXPECT_NE(after.find("Preset1=EU,45\r\nPreset2=Beacon,DB0ABC\r\n"), std::string::npos) << after;
}

TEST_F(PresetFile, LongPathPresetsAreReadAndSavedAsWritten) {
    const std::string file =
        "[Presets]\nPreset1=VK long path,QF56OD LP\nPreset2=Back,180 LP\nPreset3=Beacon,db0abc lp\n";
    WriteText(path, file);
    const PresetList list = LoadPresets(path);
    const std::vector<Preset> expected = {{"VK long path", "QF56OD LP"}, {"Beacon", "db0abc lp"}};
    EXPECT_EQ(list.presets, expected);
    ASSERT_EQ(list.problems.size(), 1u);
    EXPECT_EQ(list.problems[0].key, 2);
    ASSERT_TRUE(SavePresets({expected[1], expected[0]}, path).ok);
    EXPECT_EQ(ReadText(path),
              "[Presets]\nPreset1=Beacon,db0abc lp\nPreset2=Back,180 LP\nPreset3=VK long path,QF56OD LP\n");
}

TEST_F(PresetFile, NewFileGetsASectionAndTooManyPresetsAreRefused) {
    WriteText(path, "[General]\nSound=0\n");
    ASSERT_TRUE(SavePresets({{"Europe", "45"}}, path).ok);
    // The new section is set off by a blank line and uses the bare line feeds of the text already
    // there.
    EXPECT_EQ(ReadText(path), "[General]\nSound=0\n\n[Presets]\nPreset1=Europe,45\n");

    WriteText(path, kFile);
    // One more than the 17 that fit beside the three bad lines. The save is refused as a whole
    // instead of writing the first 17, so the file stays byte for byte the same.
    const std::vector<Preset> many(18, Preset{"Dx", "123"});
    const SettingsWriteResult r = SavePresets(many, path);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("only 17 presets fit"), std::string::npos) << r.message;
    EXPECT_EQ(ReadText(path), kFile);
    // A preset without a name is refused before writing, just as too many are.
    EXPECT_FALSE(SavePresets({{"", "45"}}, path).ok);
    EXPECT_EQ(ReadText(path), kFile);
}

TEST(PresetCheck, Cases) {
    const struct {
        Preset preset;
        const char* why;  // empty: a preset
    } cases[] = {
        {{"Europe", "45"}, ""},
        {{"Back", "360"}, ""},
        {{"Hex", "$2D"}, ""},
        {{"Japan", "pm95vq"}, ""},
        {{"Portable", "DL1ABC/P"}, ""},
        {{"", "45"}, "it has no name"},
        {{"   ", "45"}, "it has no name"},
        {{"Far", "361"}, "361 is no azimuth from 0 to 360"},
        {{"Neg", "-1"}, "-1 is no azimuth from 0 to 360"},
        {{"Bad loc", "JO11SZ"}, "JO11SZ is not a locator"},
        {{"Words", "to the east"}, "to the east is neither an azimuth, a locator nor a call sign"},
        {{"Empty", ""}, "it has no target"},
        {{std::string(25, 'n'), "45"}, "its name is longer than 24 characters"},
        {{"Long", std::string(16, '1')}, "its target is longer than 15 characters"},
        {{"A,B", "45"}, "its name holds a comma"},
        {{"VK long", "QF56OD LP"}, ""},
        {{"VK long", "qf56od lp"}, ""},
        {{"Beacon LP", "DB0ABC LP"}, ""},
        {{"Far", "JO11SZ LP"}, "JO11SZ is not a locator"},
        {{"Back", "180 LP"}, "LP follows a locator or a call sign, not an azimuth"},
        {{"Hex", "$B4 LP"}, "LP follows a locator or a call sign, not an azimuth"},
        {{"Twice", "QF56OD LP LP"}, "QF56OD LP LP is neither an azimuth, a locator nor a call sign"},
        {{"Only", "LP"}, "LP is neither an azimuth, a locator nor a call sign"},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckPreset(c.preset), c.why) << c.preset.name << "," << c.preset.target;
}

// What the menu, the map and the web page are told a target names.
TEST(PresetTargetRead, KindStationAndLongPath) {
    using Kind = PresetTarget::Kind;
    const struct {
        const char* target;
        Kind kind;
        const char* station;
        int azimuthDeg;
        bool longPath;
    } cases[] = {
        {"45", Kind::Azimuth, "45", 45, false},       {"$B4", Kind::Azimuth, "$B4", 180, false},
        {"360", Kind::Azimuth, "360", 360, false},    {"QF56OD", Kind::Locator, "QF56OD", 0, false},
        {"QF56OD LP", Kind::Locator, "QF56OD", 0, true}, {"jn35aa  Lp", Kind::Locator, "jn35aa", 0, true},
        {"DL1ABC/P", Kind::Call, "DL1ABC/P", 0, false}, {"W5UN LP", Kind::Call, "W5UN", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const PresetTarget t = ReadPresetTarget(c.target);
        EXPECT_EQ(t.problem, "");
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.station, c.station);
        EXPECT_EQ(t.azimuthDeg, c.azimuthDeg);
        EXPECT_EQ(t.longPath, c.longPath);
    }
}

}  // namespace
}  // namespace zrk

namespace zrk {
namespace {

TEST(OwnPlace, LatitudeAndLongitudeAreReadOnlyAsAPair) {
    TempDir dir;
    const std::string path = dir.File("zerodida.Ini");
    const struct {
        const char* user;
        std::optional<double> latitude, longitude;
    } cases[] = {
        {"Latitude=51.4769\nLongitude=-0.0005\n", 51.4769, -0.0005},
        {"latitude = +45.5 \nLONGITUDE=7\n", 45.5, 7.0},
        {"Latitude=51.5\n", std::nullopt, std::nullopt},
        {"Latitude=91\nLongitude=0\n", std::nullopt, std::nullopt},
        {"Latitude=10\nLongitude=180.5\n", std::nullopt, std::nullopt},
        {"Latitude=51,5\nLongitude=0\n", std::nullopt, std::nullopt},
        {"Latitude=5e1\nLongitude=0\n", std::nullopt, std::nullopt},
        {"Latitude=nan\nLongitude=0\n", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        WriteText(path, std::string("[User]\nLocator=IO91WL\n") + c.user);
        RotorTable t;
        LinkSettings links;
        LoadSettings(t, links, path);
        EXPECT_EQ(t.Latitude, c.latitude) << c.user;
        EXPECT_EQ(t.Longitude, c.longitude) << c.user;
        EXPECT_EQ(t.Locator, "IO91WL");
    }
}

}  // namespace
}  // namespace zrk
