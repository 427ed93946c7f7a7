// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces the start relies on before anything else runs: lock files,
// the card's port locks, the private runtime folder, the plugin options.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "config/TempDir.h"
#include "platform/LockFile.h"
#include "platform/PortIo.h"
#include "platform/Privilege.h"
#include "platform/RuntimeFolder.h"

namespace zrk {
namespace {

using test::TempDir;

// Plays two programs inside one process: a second LockFile or PortLocks object in the same
// directory must be refused while the first holds the lock, and may have it after Release. This
// asks for locks that belong to the open file, since plain fcntl record locks belong to the
// process and would let the second object in. The remaining tests offer PrivateFolderIn folders of
// several kinds, and check the argument list that RemovePluginArguments leaves.
TEST(LockFile, SecondHolderIsRefusedAndToldTheFirstOnesProcess) {
    TempDir dir;
    const std::string path = dir.File("zerodida-settings.lock");
    std::string error;
    LockFile first;
    ASSERT_EQ(first.Take(path, 0600, error), LockFile::Outcome::Taken) << error;
    LockFile second;
    EXPECT_EQ(second.Take(path, 0600, error), LockFile::Outcome::Held);
    EXPECT_EQ(second.HolderPid(), getpid());
    first.Release();
    EXPECT_EQ(second.Take(path, 0600, error), LockFile::Outcome::Taken) << error;
}

TEST(LockFile, SymbolicLinkIsNotFollowed) {
    TempDir dir;
    const std::string elsewhere = dir.File("elsewhere");
    const std::string path = dir.File("zerodida.lock");
    // The link points at a name that does not exist. An open that followed it and created the file
    // would make that name, which the last check rules out.
    ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
    std::string error;
    LockFile lock;
    EXPECT_EQ(lock.Take(path, 0600, error), LockFile::Outcome::Failed);
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

TEST(PortLocks, TwoProgramsNeverHoldOneAddress) {
    TempDir dir;
    std::string error;
    PortLocks running(dir.Path().string());
    const std::array<uint16_t, 3> card = {436, 438, 439};
    ASSERT_TRUE(running.Take(card, error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(dir.File("zerodida-port-438.lock").c_str(), &st), 0);
    // Creating a file with 0666 under a mask of 022 gives only 0644, so the full mode must be
    // reached whatever the mask is.
    EXPECT_EQ(st.st_mode & 0777, 0666u) << "every user's program can take it";

    PortLocks second(dir.Path().string());
    // Only 439 is shared with the first card, and the message must name that address and its
    // holder.
    const std::array<uint16_t, 3> overlapping = {500, 501, 439};
    EXPECT_FALSE(second.Take(overlapping, error));
    EXPECT_EQ(error, "I/O port 439 is in use by process " + std::to_string(getpid()));
    // 500 and 501 were part of the refused set too, so a refused Take must not stand in the way of
    // taking them later.
    const std::array<uint16_t, 3> otherCard = {500, 501, 502};
    EXPECT_TRUE(second.Take(otherCard, error)) << error;
    running.Release();
    // The second object still holds 500 to 502, which do not overlap with this card.
    EXPECT_TRUE(PortLocks(dir.Path().string()).Take(card, error)) << error;
}

TEST(PrivateFolderIn, OnlyTheUsersOwnFolderClosedToOthers) {
    struct Case {
        const char* name;
        mode_t mode;       // 0: missing, the program makes it
        bool asLink;       // a symbolic link to a private folder of the user's
        bool accepted;
        // Text expected somewhere in the problem reported; it is compared only for folders that
        // are refused.
        const char* fault;
    };
    const Case cases[] = {
        {"missing", 0, false, true, ""},
        {"private", 0700, false, true, ""},
        {"open to others", 0777, false, false, "has mode 0777, not 0700"},
        {"readable by the group", 0750, false, false, "has mode 0750, not 0700"},
        {"a link", 0700, true, false, "is not a folder"},
    };
    for (const Case& c : cases) {
        TempDir shared;
        // The folder is named after the user's number: user 1000 gets zerodida-1000.
        const std::string folder = shared.File("zerodida-" + std::to_string(getuid()));
        if (c.asLink) {
            // The folder behind the link is private itself, so the link is the only ground for
            // refusal.
            ASSERT_EQ(mkdir(shared.File("real").c_str(), c.mode), 0);
            ASSERT_EQ(symlink(shared.File("real").c_str(), folder.c_str()), 0);
        } else if (c.mode != 0) {
            ASSERT_EQ(mkdir(folder.c_str(), c.mode), 0);
            // mkdir takes the mask off the mode: 0777 under 022 would become 0755, and the fault
            // text would not match. chmod sets the mode exactly.
            chmod(folder.c_str(), c.mode);
        }
        std::string problem;
        const auto found = PrivateFolderIn(shared.Path().string(), getuid(), problem);
        EXPECT_EQ(found.has_value(), c.accepted) << c.name << ": " << problem;
        if (c.accepted) {
            struct stat st {};
            // lstat looks at the entry itself, so a link in the folder's place would not pass with
            // its target's mode.
            ASSERT_EQ(lstat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
        } else {
            EXPECT_NE(problem.find(c.fault), std::string::npos) << c.name << ": " << problem;
        }
    }
}

TEST(RemovePluginArguments, TakesThePluginOptionsWithTheirValues) {
    std::vector<std::string> words = {"zerodida", "-platformpluginpath", "/tmp/p", "-platform", "offscreen",
                                      "-plugin=evdevkeyboard", "-platformtheme", "x", "--plugin", "y", "extra"};
    // Built like the list main receives: pointers into strings that outlive the call, with a null
    // pointer after the last.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    // Three options go together with the word after them, and -plugin=evdevkeyboard goes alone
    // because it carries its value. -platform stays with offscreen although other options begin
    // with the same letters, so 11 words become 4.
    RemovePluginArguments(argc, argv.data());
    std::vector<std::string> kept(argv.begin(), argv.begin() + argc);
    EXPECT_EQ(kept, (std::vector<std::string>{"zerodida", "-platform", "offscreen", "extra"}));
    // The closing null has to move down with the shorter list, here to index 4.
    EXPECT_EQ(argv[static_cast<size_t>(argc)], nullptr);
}

}  // namespace
}  // namespace zrk
