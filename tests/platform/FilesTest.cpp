// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "config/TempDir.h"
#include "support/Unprivileged.h"
#include "support/WriteFaults.h"

namespace zrk {
namespace {

using test::ReadText;
using test::TemporariesBeside;
using test::WriteText;

// Checks how paths are split into folder and name, and what WriteFileAtomically leaves on disk in
// its two modes, after success and after failure. The write tests share a fixture with a fresh
// directory, put files, links and permissions in place, write once or more, and then compare
// contents, mode, inode and leftover temporaries. UpdateFile is expected to keep the existing
// file's identity, while ReplacePath puts a new file at the path. Cases that need another user's
// rights run through AsUnprivilegedUser and are skipped where that is not possible.
TEST(FolderOf, SplitsAtTheLastSlash) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/home/op/zerodida.Ini", "/home/op", "zerodida.Ini"},
        {"zerodida.Ini", ".", "zerodida.Ini"},
        {"/zerodida", "/", "zerodida"},
        {"a/b/", "a/b", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(NameOf(c.path), c.name) << c.path;
    }
}

// Follows links, so for a link it gives the target's mode. The mask keeps the set-id and sticky
// bits as well, and a missing file gives 0.
unsigned Permissions(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

unsigned NewFilePermissions() {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// dir must stay declared before path, because members are initialised in that order and path is
// built from dir.
class AtomicWrite : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir.File("ZRK.LIB");
};

TEST_F(AtomicWrite, NewFileGetsTheUsualPermissionsAndNothingIsLeftBeside) {
    for (const AtomicWriteMode mode : {AtomicWriteMode::UpdateFile, AtomicWriteMode::ReplacePath}) {
        std::filesystem::remove(path);
        // The result holds a value only on failure, so false means that the file was written.
        ASSERT_FALSE(WriteFileAtomically(path, "new", mode));
        EXPECT_EQ(ReadText(path), "new");
        EXPECT_EQ(Permissions(path), NewFilePermissions());
        EXPECT_TRUE(TemporariesBeside(path).empty());
    }
}

TEST_F(AtomicWrite, UpdateKeepsTheFileAndReplaceMakesANewOne) {
    struct Case {
        AtomicWriteMode mode;
        bool linkKept;
        unsigned permissions;
    };
    const Case cases[] = {{AtomicWriteMode::UpdateFile, true, 0640},
                          {AtomicWriteMode::ReplacePath, false, NewFilePermissions()}};
    const std::string target = dir.File("real.LIB");
    for (const Case& c : cases) {
        // The round before leaves a link or a plain file here, and create_symlink fails on a name
        // that exists.
        std::filesystem::remove(path);
        WriteText(target, "old");
        // With the common mask 022 a new file would get 0640 only by being given it, so the mode
        // tells a kept file from a new one.
        std::filesystem::permissions(target, std::filesystem::perms(0640));
        std::filesystem::create_symlink(target, path);
        ASSERT_FALSE(WriteFileAtomically(path, "new", c.mode));
        EXPECT_EQ(ReadText(path), "new");
        EXPECT_EQ(std::filesystem::is_symlink(path), c.linkKept);
        EXPECT_EQ(ReadText(target), c.linkKept ? "new" : "old");
        // After an update this reads the target through the link; after a replacement it reads the
        // new file that took the link's place.
        EXPECT_EQ(Permissions(path), c.permissions);
        EXPECT_TRUE(TemporariesBeside(path).empty());
        EXPECT_TRUE(TemporariesBeside(target).empty());
    }
}

TEST_F(AtomicWrite, TheOperatorsFilesBesideStayAsTheyAre) {
    // Whatever has the name a temporary might have had: a file, a directory,
    // a link to another file.
    const std::string other = dir.File("other");
    WriteText(other, "someone else's");
    WriteText(path + ".tmp", "the operator's copy");
    std::filesystem::create_directory(path + ".old");
    std::filesystem::create_symlink(other, path + ".new");
    WriteText(path, "old");
    ASSERT_FALSE(WriteFileAtomically(path, "new", AtomicWriteMode::UpdateFile));
    EXPECT_EQ(ReadText(path), "new");
    EXPECT_EQ(ReadText(path + ".tmp"), "the operator's copy");
    EXPECT_TRUE(std::filesystem::is_directory(path + ".old"));
    EXPECT_EQ(ReadText(other), "someone else's");
    // Exactly the three names planted above: none is gone and no new one has joined them.
    EXPECT_EQ(TemporariesBeside(path), (std::set<std::string>{"ZRK.LIB.new", "ZRK.LIB.old", "ZRK.LIB.tmp"}));
}

TEST_F(AtomicWrite, FailureLeavesTheOldFileAndNoTemporary) {
    // No room for the temporary's name.
    const std::string longPath = dir.File(test::LongestFileName(".LIB"));
    WriteText(longPath, "old");
    const auto noName = WriteFileAtomically(longPath, "new", AtomicWriteMode::UpdateFile);
    ASSERT_TRUE(noName);
    EXPECT_EQ(noName->step, "cannot create a temporary file beside " + longPath);
    EXPECT_EQ(noName->error, ENAMETOOLONG);
    EXPECT_EQ(ReadText(longPath), "old");

    // The disk fills part way through the new bytes, as a file size limit
    // makes it.
    WriteText(path, "old");
    // The limit is 64 bytes and the text has 1000, so the write breaks off in the temporary, which
    // the step names as the path with a dot and more after it.
    const auto full = test::WithFileSizeLimit(
        64, [&] { return WriteFileAtomically(path, std::string(1000, 'x'), AtomicWriteMode::ReplacePath); });
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->step.starts_with("cannot write " + path + ".")) << full->step;
    EXPECT_EQ(full->error, EFBIG);
    EXPECT_EQ(ReadText(path), "old");
    EXPECT_TRUE(TemporariesBeside(path).empty());

    // Something other than a file at the path is not written over.
    std::filesystem::create_directory(dir.File("folder"));
    EXPECT_TRUE(WriteFileAtomically(dir.File("folder"), "new", AtomicWriteMode::UpdateFile));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
}

// A new file renamed over the path would have another inode, so an equal number before and after
// shows that the same file was written. A missing file gives 0.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(AtomicWrite, FileWithoutWritePermissionIsRefused) {
    WriteText(path, "old");
    std::filesystem::permissions(path, std::filesystem::perms(0444));
    // Root could open this file for writing despite mode 0444, so when the tests run as root the
    // refusal has to come from the permission bits.
    const auto refused = WriteFileAtomically(path, "new", AtomicWriteMode::UpdateFile);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->step, path + " is read-only");
    EXPECT_EQ(refused->error, EACCES);
    EXPECT_EQ(ReadText(path), "old");
    EXPECT_EQ(Permissions(path), 0444u);
    EXPECT_TRUE(TemporariesBeside(path).empty());

    // Someone else's file, in a folder anyone may write to.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0777));
    // The open folder would let the other user rename a new file over this one. The refusal must
    // therefore follow from the file's own mode, which gives others no write permission.
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    if (!test::RunningAsRoot()) GTEST_SKIP() << "the test's user owns every file it makes";
    // Two answers in one: an empty optional means that the user could not be changed, and the
    // value inside tells whether the write succeeded.
    const std::optional<bool> written =
        test::AsUnprivilegedUser([&] { return !WriteFileAtomically(path, "new", AtomicWriteMode::UpdateFile); });
    if (!written) GTEST_SKIP() << "cannot become an unprivileged user";
    EXPECT_FALSE(*written);
    EXPECT_EQ(ReadText(path), "old");
}

TEST_F(AtomicWrite, FileInAFolderThatCannotBeWrittenIsWrittenInPlace) {
    const std::string folder = dir.File("locked");
    std::filesystem::create_directory(folder);
    const std::string file = folder + "/ZRK.LIB";
    // The old text is the longer one, so a tail left behind by a write in place would show.
    WriteText(file, "old text, longer than the new one");
    ASSERT_TRUE(test::GiveToUnprivilegedUser(file));
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
    // Without write permission on the folder no temporary can be made there, which leaves writing
    // into the file itself. The folder above is opened so that the other user can reach this one.
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    const ino_t inode = InodeOf(file);

    const std::optional<bool> written =
        test::AsUnprivilegedUser([&] { return !WriteFileAtomically(file, "new", AtomicWriteMode::UpdateFile); });
    if (!written) GTEST_SKIP() << "cannot become an unprivileged user";
    EXPECT_TRUE(*written);
    EXPECT_EQ(ReadText(file), "new");
    EXPECT_EQ(InodeOf(file), inode);

    // A disk that fills: no room for the longer text, and the old one stays.
    const std::optional<bool> full = test::AsUnprivilegedUser([&] {
        // In place there is no untouched copy to fall back on: the file must not be cut or
        // overwritten before room for the 1000 bytes is assured. The text that stays is the "new"
        // of the first write.
        return !test::WithFileSizeLimit(
            64, [&] { return WriteFileAtomically(file, std::string(1000, 'x'), AtomicWriteMode::UpdateFile); });
    });
    ASSERT_TRUE(full);
    EXPECT_FALSE(*full);
    EXPECT_EQ(ReadText(file), "new");
    // Write permission is given back so that the folder's contents can be removed afterwards.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
}

TEST_F(AtomicWrite, AnotherUsersFileInAStickyFolderIsWrittenInPlace) {
    if (!test::RunningAsRoot()) GTEST_SKIP() << "needs a file of another user";
    const std::string folder = dir.File("shared");
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
    // In a sticky folder anyone may create a file, but only the owner of a file or of the folder,
    // or root, may rename over it. A temporary could be made here and then not be moved into
    // place, while mode 0666 lets the file itself be written.
    std::filesystem::permissions(folder, std::filesystem::perms(01777));
    const std::string file = folder + "/ZRK.LIB";
    WriteText(file, "old");
    std::filesystem::permissions(file, std::filesystem::perms(0666));
    const std::optional<bool> written =
        test::AsUnprivilegedUser([&] { return !WriteFileAtomically(file, "new", AtomicWriteMode::UpdateFile); });
    if (!written) GTEST_SKIP() << "cannot become an unprivileged user";
    EXPECT_TRUE(*written);
    EXPECT_EQ(ReadText(file), "new");
    EXPECT_TRUE(TemporariesBeside(file).empty());
}

TEST_F(AtomicWrite, HardLinkedFileStaysOneFile) {
    WriteText(path, "old");
    const std::string otherName = dir.File("other name");
    std::filesystem::create_hard_link(path, otherName);
    // Renaming a new file over the path would leave the other name with the old text, so the bytes
    // must go into the shared inode.
    ASSERT_FALSE(WriteFileAtomically(path, "new text", AtomicWriteMode::UpdateFile));
    EXPECT_EQ(ReadText(otherName), "new text");
    EXPECT_EQ(InodeOf(path), InodeOf(otherName));
    EXPECT_TRUE(TemporariesBeside(path).empty());
}

TEST_F(AtomicWrite, UpdateKeepsOwnerAndGroup) {
    if (!test::RunningAsRoot()) GTEST_SKIP() << "only root can give a file another owner and group";
    WriteText(path, "old");
    ASSERT_EQ(::chown(path.c_str(), 4321, 5432), 0);
    // The mode is set after the owner because chown can clear set-id bits. The set-group-id bit is
    // part of what the update must keep.
    ASSERT_EQ(::chmod(path.c_str(), 02640), 0);
    ASSERT_FALSE(WriteFileAtomically(path, "new", AtomicWriteMode::UpdateFile));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 5432u);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
    EXPECT_EQ(ReadText(path), "new");
}

}  // namespace
}  // namespace zrk
