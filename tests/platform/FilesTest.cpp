// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "config/TempDir.h"
#include "support/WriteFaults.h"

namespace zrk {
namespace {

using test::ReadText;
using test::TemporariesBeside;
using test::WriteText;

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

unsigned Permissions(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

unsigned NewFilePermissions() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

class AtomicWrite : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir.File("ZRK.LIB");
};

TEST_F(AtomicWrite, NewFileGetsTheUsualPermissionsAndNothingIsLeftBeside) {
    for (const AtomicWriteMode mode : {AtomicWriteMode::UpdateFile, AtomicWriteMode::ReplacePath}) {
        std::filesystem::remove(path);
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
        std::filesystem::remove(path);
        WriteText(target, "old");
        std::filesystem::permissions(target, std::filesystem::perms(0640));
        std::filesystem::create_symlink(target, path);
        ASSERT_FALSE(WriteFileAtomically(path, "new", c.mode));
        EXPECT_EQ(ReadText(path), "new");
        EXPECT_EQ(std::filesystem::is_symlink(path), c.linkKept);
        EXPECT_EQ(ReadText(target), c.linkKept ? "new" : "old");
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

}  // namespace
}  // namespace zrk
