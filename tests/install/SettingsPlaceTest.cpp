// SPDX-License-Identifier: GPL-3.0-or-later
// Where the settings file is looked for: beside the program for a program in
// a folder of its own, in the user's configuration folder for an installed
// one. The system is stood in for by a set of existing and writable paths.
#include "config/Settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>

namespace zrk {
namespace {

// Table-driven checks of where the settings file goes: each row is turned into a fake file system
// and handed to ResolveSettingsFile, whose answer is compared as plain text. The later tests cover
// the two steps around that choice, working out the user's configuration folder from two
// environment-style strings and creating the folders for a chosen file. Only the folder tests
// touch the real disk, inside a temporary directory of their own.
struct PlaceCase {
    const char* what;
    std::string program;
    std::set<std::string> existing;  // files and folders
    std::set<std::string> writable;  // folders
    std::string configHome;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }

class SettingsPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(SettingsPlace, FollowsTheRule) {
    const PlaceCase& c = GetParam();
    SettingsPlaceChecks checks;
    // Paths match by exact spelling, with no normalising. The rows must therefore write
    // "/usr/bin/../share/zrk-rotator" just as the resolver builds it; "/usr/share/zrk-rotator"
    // would count as absent.
    checks.exists = [&](const std::string& path) { return c.existing.count(path) > 0; };
    checks.writable = [&](const std::string& folder) { return c.writable.count(folder) > 0; };
    checks.configHome = c.configHome;
    EXPECT_EQ(ResolveSettingsFile(c.program, checks), c.expected) << c.what;
}

const std::string kHome = "/home/op/.config";
const std::string kUserFile = "/home/op/.config/zrk-rotator/zerodida.Ini";

// Together the rows fix an order of precedence: a file beside the program wins, then a
// ../share/zrk-rotator folder sends the choice to the user's folder, and only then does a writable
// program folder count. So /usr/bin, writable for root but with the share folder present, still
// yields the user's file. Test names use the index because the descriptions contain spaces, which
// GoogleTest does not accept in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPlace,
    ::testing::Values(
        PlaceCase{"own writable folder, no file yet", "/home/op/zrk/zerodida", {}, {"/home/op/zrk"}, kHome,
                  "/home/op/zrk/zerodida.Ini"},
        PlaceCase{"own writable folder, file there", "/home/op/zrk/zerodida", {"/home/op/zrk/zerodida.Ini"},
                  {"/home/op/zrk"}, kHome, "/home/op/zrk/zerodida.Ini"},
        PlaceCase{"system folder the user cannot write to", "/usr/bin/zerodida", {}, {}, kHome, kUserFile},
        PlaceCase{"installed tree, writable all the same (root)", "/usr/bin/zerodida",
                  {"/usr/bin/../share/zrk-rotator"}, {"/usr/bin"}, kHome, kUserFile},
        PlaceCase{"installed in a prefix of the user's own", "/home/op/.local/bin/zerodida",
                  {"/home/op/.local/bin/../share/zrk-rotator"}, {"/home/op/.local/bin"}, kHome, kUserFile},
        PlaceCase{"a file beside an installed program is always the one", "/usr/bin/zerodida",
                  {"/usr/bin/zerodida.Ini", "/usr/bin/../share/zrk-rotator"}, {}, kHome, "/usr/bin/zerodida.Ini"},
        PlaceCase{"a file beside a program in a read-only folder", "/media/cd/zerodida", {"/media/cd/zerodida.Ini"},
                  {}, kHome, "/media/cd/zerodida.Ini"},
        PlaceCase{"read-only folder without a file", "/media/cd/zerodida", {}, {}, kHome,
                  "/home/op/.config/zrk-rotator/zerodida.Ini"},
        PlaceCase{"the user's file is named after the program", "/opt/zrk/bin/ZERODIDA.EXE", {}, {}, kHome,
                  "/home/op/.config/zrk-rotator/ZERODIDA.Ini"},
        PlaceCase{"a file in the user's folder does not count for a program of its own", "/home/op/zrk/zerodida",
                  {kUserFile}, {"/home/op/zrk"}, kHome, "/home/op/zrk/zerodida.Ini"},
        PlaceCase{"no configuration folder known", "/usr/bin/zerodida", {"/usr/bin/../share/zrk-rotator"}, {}, "",
                  "/usr/bin/zerodida.Ini"},
        PlaceCase{"started by bare name from its folder", "zerodida", {}, {"."}, kHome, "zerodida.Ini"}),
    [](const ::testing::TestParamInfo<PlaceCase>& param) { return "Case" + std::to_string(param.index); });

TEST(UserConfigHome, XdgConfigHomeWhenAbsoluteElseHomeDotConfig) {
    EXPECT_EQ(UserConfigHome("/data/cfg", "/home/op"), "/data/cfg");
    // Trailing slashes are dropped, so a path appended later gets a single separator.
    EXPECT_EQ(UserConfigHome("/data/cfg//", "/home/op"), "/data/cfg");
    EXPECT_EQ(UserConfigHome(nullptr, "/home/op"), "/home/op/.config");
    EXPECT_EQ(UserConfigHome("", "/home/op/"), "/home/op/.config");
    // A relative XDG_CONFIG_HOME is not valid and is ignored.
    EXPECT_EQ(UserConfigHome("cfg", "/home/op"), "/home/op/.config");
    // The root folder as home must not give "//.config".
    EXPECT_EQ(UserConfigHome(nullptr, "/"), "/.config");
    EXPECT_EQ(UserConfigHome(nullptr, nullptr), "");
    // With neither value absolute the result is empty, which the table above covers as "no
    // configuration folder known": the file then stays beside the program.
    EXPECT_EQ(UserConfigHome("cfg", "home"), "");
}

class SettingsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zrk-place-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so it needs a mutable buffer, and root can be
        // set only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::filesystem::remove_all(root, ignored);
    }
    std::filesystem::path root;
};

TEST_F(SettingsFolder, MissingFoldersAreMadeForTheUserAlone) {
    const std::filesystem::path file = root / "home/.config/zrk-rotator/zerodida.Ini";
    // The argument is the path of the file, not of its folder: the three levels above it are
    // created, the file itself is not.
    ASSERT_TRUE(MakeSettingsFolder(file.string()));
    for (const auto& folder : {root / "home", root / "home/.config", root / "home/.config/zrk-rotator"}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        // The mask removes the file type bits that st_mode also carries. Every new level is
        // checked, since a usual umask of 022 would leave default-made folders at 0755.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(MakeSettingsFolder(file.string())) << "a folder that is there already";
}

TEST_F(SettingsFolder, AFileInTheWayIsAFailure) {
    // The temporary stream closes at the end of the statement, so the file exists before the calls
    // below.
    std::ofstream(root / "home") << "not a folder";
    EXPECT_FALSE(MakeSettingsFolder((root / "home/.config/zrk-rotator/zerodida.Ini").string()));
    // Here the blocking file is the direct parent, so finding something at that path is not
    // enough; it has to be a folder.
    EXPECT_FALSE(MakeSettingsFolder((root / "home/zerodida.Ini").string()));
}

}  // namespace
}  // namespace zrk
