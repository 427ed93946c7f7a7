// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces the start relies on before anything else runs: lock files,
// the card's port locks (with older copies, and against other users'
// spoiling), the private runtime folder, the plugin options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/TempDir.h"
#include "platform/LockFile.h"
#include "platform/PortIo.h"
#include "platform/Privilege.h"
#include "platform/RuntimeFolder.h"
#include "support/Unprivileged.h"

namespace zrk {
namespace {

using test::AsUser;
using test::kNobodyGroup;
using test::kNobodyUser;
using test::ReadText;
using test::RunningAsRoot;
using test::TempDir;
using test::WriteText;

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

TEST(LockHolderIn, NamesOnlyAProcessThatHoldsTheFile) {
    const dev_t device = makedev(0xfe, 0x01);
    struct Case {
        const char* name;
        std::string table;
        pid_t holder;
    };
    constexpr const char* kHolder = "1: FLOCK  ADVISORY  WRITE 4711 fe:01:1234 0 EOF\n";
    constexpr const char* kOpenFiles = "1: OFDLCK ADVISORY  WRITE -1 fe:01:1234 0 EOF\n";
    constexpr const char* kWaiter = "1: -> FLOCK  ADVISORY  WRITE 99 fe:01:1234 0 EOF\n";
    const Case cases[] = {
        {"flock", kHolder, 4711},
        {"after another file's", std::string("1: POSIX  ADVISORY  WRITE 17 fe:01:123 0 EOF\n") + kHolder, 4711},
        {"a waiter is no holder", std::string(kHolder) + kWaiter, 4711},
        {"only a waiter", kWaiter, 0},
        {"the open file's lock names nobody", kOpenFiles, 0},
        {"the open file's lock beside a flock", std::string(kOpenFiles) + kHolder, 4711},
        {"another device", "1: FLOCK  ADVISORY  WRITE 4711 fe:00:1234 0 EOF\n", 0},
        {"an inode that only begins alike", "1: FLOCK  ADVISORY  WRITE 4711 fe:01:12345 0 EOF", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(LockHolderIn(c.table, device, 1234), c.holder) << c.name;
}

constexpr gid_t kCardGroup = 54321;  // the group whose members may drive the card
constexpr uid_t kSpoiler = 65533;    // another user, who spoils what he can

// A test's own /run/lock: a folder open to everyone with the sticky bit, and
// in it, or not, the guarded folder of the card's group.
struct LockFolders {
    explicit LockFolders(bool withGuarded) {
        chmod(dir.Path().c_str(), 0755);
        folders.shared = dir.File("lock");
        folders.guarded = folders.shared + "/zrk-rotator";
        folders.owner = geteuid();
        mkdir(folders.shared.c_str(), 0777);
        chmod(folders.shared.c_str(), 01777);
        if (!withGuarded) return;
        mkdir(folders.guarded.c_str(), 0770);
        if (geteuid() == 0) {
            EXPECT_EQ(chown(folders.guarded.c_str(), 0, kCardGroup), 0);
        }
        chmod(folders.guarded.c_str(), 02770);
    }
    std::string Shared(int port) const { return folders.shared + "/zerodida-port-" + std::to_string(port) + ".lock"; }
    std::string Guarded(int port) const { return folders.guarded + "/zerodida-port-" + std::to_string(port) + ".lock"; }

    TempDir dir;
    PortLockFolders folders;
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

const std::array<uint16_t, 3> kCard = {436, 438, 439};

TEST(PortLocks, TwoProgramsNeverHoldOneAddress) {
    for (const bool withGuarded : {false, true}) {
        SCOPED_TRACE(withGuarded ? "guarded folder" : "shared folder alone");
        LockFolders f(withGuarded);
        std::string error;
        PortLocks running(f.folders);
        ASSERT_TRUE(running.Take(kCard, error)) << error;
        EXPECT_EQ(running.Note(), "");
        EXPECT_EQ(ModeOf(f.Shared(438)), 0666u) << "every user's older copy can take it";
        EXPECT_EQ(ModeOf(f.Guarded(438)), withGuarded ? 0660u : 0u) << "the card's group can take it";

        PortLocks second(f.folders);
        const std::array<uint16_t, 3> overlapping = {500, 501, 439};
        EXPECT_FALSE(second.Take(overlapping, error));
        EXPECT_EQ(error, "I/O port 439 is in use by process " + std::to_string(getpid()));
        const std::array<uint16_t, 3> otherCard = {500, 501, 502};
        EXPECT_TRUE(second.Take(otherCard, error)) << error;
        running.Release();
        EXPECT_TRUE(PortLocks(f.folders).Take(kCard, error)) << error;
    }
}

// A copy from before the guarded folder locks the shared file with a write
// lock of the open file and writes its process id into it.
int LockAsOlderCopy(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

TEST(PortLocks, OlderCopiesAndThisOneNeverHoldOneAddress) {
    LockFolders f(true);
    std::string error;
    {
        const int older = LockAsOlderCopy(f.Shared(438));
        ASSERT_GE(older, 0);
        PortLocks locks(f.folders);
        EXPECT_FALSE(locks.Take(kCard, error));
        EXPECT_EQ(error, "I/O port 438 is in use by another program, which holds " + f.Shared(438));
        close(older);
        LockFile guarded;
        EXPECT_EQ(guarded.Take(f.Guarded(436), 0660, error, LockFile::Kind::Kernel), LockFile::Outcome::Taken)
            << "nothing is kept after a refusal";
    }
    PortLocks running(f.folders);
    ASSERT_TRUE(running.Take(kCard, error)) << error;
    EXPECT_EQ(LockAsOlderCopy(f.Shared(439)), -1);
    EXPECT_EQ(ReadText(f.Shared(439)), std::to_string(getpid()) + "\n") << "what an older copy names";
}

// A child process that holds the card's locks until the parent closes
// `release`; -1 when it could not take them.
pid_t HoldInChild(const PortLockFolders& folders, int& release) {
    int ready[2];
    int hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(hold[1]);
        PortLocks locks(folders);
        std::string error;
        const char taken = locks.Take(kCard, error) ? 'y' : 'n';
        if (write(ready[1], &taken, 1) != 1) _exit(1);
        char ignored;
        while (read(hold[0], &ignored, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    release = hold[1];
    char taken = 'n';
    const bool answered = child > 0 && read(ready[0], &taken, 1) == 1;
    close(ready[0]);
    return answered && taken == 'y' ? child : -1;
}

TEST(PortLocks, TheHolderIsNamedByTheKernelNotByTheFile) {
    for (const bool withGuarded : {false, true}) {
        SCOPED_TRACE(withGuarded ? "guarded folder" : "shared folder alone");
        LockFolders f(withGuarded);
        int release = -1;
        const pid_t holder = HoldInChild(f.folders, release);
        ASSERT_GT(holder, 0);
        // Anyone may write into the shared file.
        WriteText(f.Shared(436), "1\n");
        std::string error;
        EXPECT_FALSE(PortLocks(f.folders).Take(kCard, error));
        EXPECT_EQ(error, "I/O port 436 is in use by process " + std::to_string(holder));
        close(release);
        int status = 0;
        waitpid(holder, &status, 0);
        EXPECT_TRUE(PortLocks(f.folders).Take(kCard, error)) << error;
    }
}

TEST(PortLocks, AGuardedFolderOpenToOthersGuardsNothing) {
    LockFolders f(false);
    mkdir(f.folders.guarded.c_str(), 0777);
    chmod(f.folders.guarded.c_str(), 0777);
    std::string error;
    PortLocks locks(f.folders);
    ASSERT_TRUE(locks.Take(kCard, error)) << error;
    EXPECT_EQ(ModeOf(f.Guarded(436)), 0u) << "no lock in a folder anyone could spoil";
    EXPECT_EQ(ModeOf(f.Shared(436)), 0666u);
    EXPECT_NE(locks.Note().find("does not guard the card's locks"), std::string::npos) << locks.Note();
}

// What a member of the card's group saw of two copies' locks, one line each:
// the first copy's outcome and note, the second copy's refusal, and what the
// refusal should say.
std::optional<std::string> TwoCopiesOfAMember(const PortLockFolders& folders, const std::vector<gid_t>& groups) {
    return AsUser(kNobodyUser, kNobodyGroup, groups, [&] {
        PortLocks first(folders);
        std::string error;
        if (!first.Take(kCard, error)) return "refused: " + error;
        PortLocks second(folders);
        std::string refusal;
        second.Take(kCard, refusal);
        return "taken\n" + first.Note() + "\n" + refusal + "\nI/O port 436 is in use by process " +
               std::to_string(getpid());
    });
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(PortLocks, ASpoiltSharedFileKeepsNoMemberOffTheCard) {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root to play two other users";
    struct Case {
        const char* name;
        std::function<bool(const std::string& path, const std::string& elsewhere)> plant;
        const char* fault;  // why the shared file alone cannot be used
    };
    const auto spoiltFile = [](mode_t mode) {
        return [mode](const std::string& path, const std::string&) {
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
            const bool made = fd >= 0 && fchown(fd, kSpoiler, kSpoiler) == 0 && fchmod(fd, mode) == 0;
            if (fd >= 0) close(fd);
            return made;
        };
    };
    const Case cases[] = {
        {"made 0600 by another user", spoiltFile(0600), "Permission denied"},
        {"made 0644 by another user", spoiltFile(0644), "Permission denied"},
        {"a link of another user's",
         [](const std::string& path, const std::string& elsewhere) {
             return symlink(elsewhere.c_str(), path.c_str()) == 0 && lchown(path.c_str(), kSpoiler, kSpoiler) == 0;
         },
         "is a symbolic link"},
        {"a folder of another user's",
         [](const std::string& path, const std::string&) {
             return mkdir(path.c_str(), 0700) == 0 && chown(path.c_str(), kSpoiler, kSpoiler) == 0;
         },
         "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockFolders guarded(true);
        ASSERT_TRUE(c.plant(guarded.Shared(436), guarded.dir.File("elsewhere")));
        const std::optional<std::string> seen = TwoCopiesOfAMember(guarded.folders, {kCardGroup});
        ASSERT_TRUE(seen.has_value());
        const std::vector<std::string> lines = Lines(*seen);
        ASSERT_EQ(lines.size(), 4u) << *seen;
        EXPECT_EQ(lines[0], "taken");
        EXPECT_NE(lines[1].find("I/O port 436 is locked in " + guarded.folders.guarded + " only"), std::string::npos)
            << lines[1];
        EXPECT_NE(lines[1].find(c.fault), std::string::npos) << lines[1];
        EXPECT_EQ(lines[2], lines[3]) << "two copies still exclude each other";
        EXPECT_FALSE(std::filesystem::exists(guarded.dir.File("elsewhere")));

        // Without the guarded folder the spoilt file keeps the card off, as
        // it always did.
        LockFolders shared(false);
        ASSERT_TRUE(c.plant(shared.Shared(436), shared.dir.File("elsewhere")));
        const std::optional<std::string> refused = TwoCopiesOfAMember(shared.folders, {kCardGroup});
        ASSERT_TRUE(refused.has_value());
        EXPECT_NE(refused->find("refused: cannot lock I/O port 436: "), std::string::npos) << *refused;
        EXPECT_NE(refused->find(c.fault), std::string::npos) << *refused;
        const std::string hint = "the folder " + shared.folders.guarded + ", which the package makes, keeps";
        EXPECT_NE(refused->find(hint), std::string::npos) << *refused;
    }
}

TEST(PortLocks, OnlyTheCardsGroupLocksInTheGuardedFolder) {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root to play another user";
    LockFolders f(true);
    const std::optional<std::string> seen = TwoCopiesOfAMember(f.folders, {});
    ASSERT_TRUE(seen.has_value());
    EXPECT_NE(seen->find("refused: cannot lock I/O port 436: " + f.Guarded(436) + ": Permission denied"),
              std::string::npos)
        << *seen;
    EXPECT_NE(seen->find("only members of the group with id 54321"), std::string::npos) << *seen;
    EXPECT_EQ(ModeOf(f.Shared(436)), 0u) << "nothing taken elsewhere";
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
