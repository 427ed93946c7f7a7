// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file under faults of the machine: the program killed while a
// save is being written, the disk full, the file system read-only. The file
// is always either the old or the new text, and a failed save says so.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "TempDir.h"
#include "config/Settings.h"
#include "control/RotorControl.h"
#include "support/RotorFixtures.h"
#include "support/ScratchMount.h"
#include "support/WriteFaults.h"

namespace zrk {
namespace {

using test::ReadText;
using test::ScratchMount;
using test::TempDir;
using test::WriteText;

// The links' settings, the same in both versions.
const LinkSettings kLinks;

// Two sets of settings with the same keys and other values.
RotorTable Version(bool second) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 1, second ? "Uno" : "One");
    test::EnableWithFileDefaults(t, 2, "Two");
    t.Slot(1).RotationRange = second ? 90 : 360;
    t.Slot(2).CenterSouth = second;
    t.Sound = second;
    t.Init = second ? "$90,3" : "144";
    BuildCalibration(t);
    return t;
}

// Ends the saving child however the test leaves.
struct Child {
    pid_t pid = -1;
    void Kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
    ~Child() { Kill(); }
};

TEST(SaveKilled, FileIsAlwaysTheOldOrTheNewText) {
    TempDir dir;
    const std::string path = dir.File("zerodida.Ini");
    const RotorTable a = Version(false);
    const RotorTable b = Version(true);
    WriteText(path, "; the operator's own notes\n[General]\nSound=1\n");
    ASSERT_TRUE(SaveSettings(a, kLinks, path).ok);
    const std::string textA = ReadText(path);
    ASSERT_TRUE(SaveSettings(b, kLinks, path).ok);
    const std::string textB = ReadText(path);
    ASSERT_TRUE(SaveSettings(a, kLinks, path).ok);
    ASSERT_EQ(ReadText(path), textA) << "saves alternate between two texts";
    ASSERT_NE(textA, textB);

    std::mt19937 random(7);
    int killedMidWrite = 0;
    int reads = 0;
    for (int round = 0; round < 40; ++round) {
        const size_t temporariesBefore = test::TemporariesBeside(path).size();
        Child child;
        child.pid = ::fork();
        ASSERT_GE(child.pid, 0);
        if (child.pid == 0) {
            for (unsigned n = round % 2;; ++n) SaveSettings(n % 2 ? b : a, kLinks, path);
        }
        // While the child saves, a reader never sees a mix either.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 + random() % 40);
        while (std::chrono::steady_clock::now() < until) {
            const std::string text = ReadText(path);
            ++reads;
            ASSERT_TRUE(text == textA || text == textB) << "a reader saw " << text.size() << " bytes";
        }
        child.Kill();
        killedMidWrite += test::TemporariesBeside(path).size() > temporariesBefore;
        const std::string text = ReadText(path);
        ASSERT_TRUE(text == textA || text == textB) << "after the kill in round " << round << ":\n" << text;
    }
    // What a killed save left beside the file does not stop the next one,
    // which leaves nothing of its own.
    const std::set<std::string> leftByKilledSaves = test::TemporariesBeside(path);
    ASSERT_TRUE(SaveSettings(b, kLinks, path).ok);
    EXPECT_EQ(ReadText(path), textB);
    EXPECT_EQ(test::TemporariesBeside(path), leftByKilledSaves);
    // About a third of the kills land while the new text is on its way to the
    // disk (the rest while the text is put together); none at all would mean
    // the test no longer tests that.
    EXPECT_GT(killedMidWrite, 0);
    EXPECT_GT(reads, 40);
}

// Two programs save the same file at once (two copies on one file, or a copy
// and an editor's tool) while a third reads it: every read finds one whole
// text, every save succeeds, and nothing is left beside the file.
TEST(SavesAtOnce, TwoProcessesAndAReaderNeverMeetAnEmptyOrMixedFile) {
    TempDir dir;
    const std::string path = dir.File("zerodida.Ini");
    const RotorTable a = Version(false);
    const RotorTable b = Version(true);
    ASSERT_TRUE(SaveSettings(b, kLinks, path).ok);
    const std::string textB = ReadText(path);
    ASSERT_TRUE(SaveSettings(a, kLinks, path).ok);
    const std::string textA = ReadText(path);
    const std::set<std::string> besideBefore = test::TemporariesBeside(path);

    Child savers[2];
    for (int n = 0; n < 2; ++n) {
        savers[n].pid = ::fork();
        ASSERT_GE(savers[n].pid, 0);
        if (savers[n].pid == 0) {
            bool allSaved = true;
            for (int round = 0; round < 300; ++round) allSaved = SaveSettings(n ? b : a, kLinks, path).ok && allSaved;
            ::_exit(allSaved ? 0 : 1);
        }
    }
    int running = 2;
    while (running > 0) {
        const std::string text = ReadText(path);
        ASSERT_TRUE(text == textA || text == textB) << "a reader saw " << text.size() << " bytes";
        for (Child& saver : savers) {
            int status = 0;
            if (saver.pid > 0 && ::waitpid(saver.pid, &status, WNOHANG) == saver.pid) {
                saver.pid = -1;
                --running;
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
            }
        }
    }
    const std::string text = ReadText(path);
    EXPECT_TRUE(text == textA || text == textB) << text;
    EXPECT_EQ(test::TemporariesBeside(path), besideBefore);
}

class SaveOnScratchDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk.Mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(disk.Error()) << ")";
        WriteText(path, oldText);
    }
    bool TempLeft() const { return !test::TemporariesBeside(path).empty(); }

    ScratchMount disk{64 * 1024};
    std::string path = disk.File("zerodida.Ini");
    const std::string oldText = "; mine\n[General]\nSound=0\n[User]\nLocator=JO11SL\n[Rotor1]\nName=One\n";
};

TEST_F(SaveOnScratchDisk, FullDiskFailsAndKeepsTheOldFile) {
    ASSERT_TRUE(disk.Fill());
    const RotorTable t = Version(false);
    const SettingsWriteResult save = SaveSettings(t, kLinks, path);
    EXPECT_FALSE(save.ok);
    EXPECT_EQ(save.message, "Unable to write to " + path);
    EXPECT_FALSE(SaveOwnLocator("JN58TD", path).ok);
    EXPECT_EQ(ReadText(path), oldText);
    EXPECT_FALSE(TempLeft());

    // Once there is room again, the save goes through.
    std::filesystem::remove(disk.File("filler"));
    ASSERT_TRUE(SaveSettings(t, kLinks, path).ok);
    RotorTable loaded;
    LinkSettings links;
    LoadSettings(loaded, links, path);
    EXPECT_EQ(loaded.Slot(1).Name, "One");
    EXPECT_EQ(loaded.Locator, "JO11SL");
}

TEST_F(SaveOnScratchDisk, ReadOnlyFileSystemFailsAndKeepsTheOldFile) {
    ASSERT_TRUE(disk.SetReadOnly(true));
    RotorTable loaded;
    LinkSettings links;
    LoadSettings(loaded, links, path);
    EXPECT_EQ(loaded.Slot(1).Name, "One") << "a read-only file still loads";
    loaded.Sound = true;
    EXPECT_EQ(SaveSettings(loaded, links, path).message, "Unable to write to " + path);
    EXPECT_FALSE(SaveOwnLocator("JN58TD", path).ok);
    EXPECT_EQ(ReadText(path), oldText);
    EXPECT_FALSE(TempLeft());
    EXPECT_TRUE(disk.SetReadOnly(false));
}

}  // namespace
}  // namespace zrk
