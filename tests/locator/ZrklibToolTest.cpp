// SPDX-License-Identifier: GPL-3.0-or-later
// The zrklib program itself, run as a user would run it, with the lookup
// reading what it wrote.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "TempDirectory.h"
#include "locator/CallBook.h"

// Starts the built zrklib program in a fresh directory for each test and judges it by its exit
// status, its messages and the library file it leaves. RunZrklib waits for the program to end
// before it reads the captured output, so the texts are complete. The tests then read the library
// back through LookupCall and compare its size with kLibraryRecordSize. The statuses they expect
// are 0 for success, 1 for a library written with some entries reported, 2 for a bad command line
// and 3 for input or output that failed.
extern char** environ;

namespace zrk {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The exit code stays -1 when the program could not be started, a value no finished run gives.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs zrklib in the directory with the arguments, standard output and error
// caught in files there.
ToolRun RunZrklib(const test::TempDirectory& dir, const std::vector<std::string>& args) {
    const std::string outFile = dir.File(".out"), errFile = dir.File(".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added. With the directory changed,
    // relative arguments such as log.adi, and the default ZRK.LIB, are found in the test's own
    // directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv holds pointers into these strings, so the list must be complete before the pointers are
    // taken: a later insertion could move the strings.
    std::vector<std::string> words{ZRKLIB_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ToolRun run;
    const int spawned = posix_spawn(&pid, ZRKLIB_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself. There is no child to wait for in that case.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << ZRKLIB_PROGRAM;
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is kept apart from the program's own statuses, as a shell does it: signal
    // 9 gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = test::ReadWhole(outFile);
    run.err = test::ReadWhole(errFile);
    return run;
}

// The tag carries the length of the value in bytes: CALL with QQ1ABC becomes <CALL:6>QQ1ABC.
std::string AdifField(const std::string& name, const std::string& value) {
    return "<" + name + ":" + std::to_string(value.size()) + ">" + value;
}

TEST(Zrklib, AdifLogRoundTrip) {
    test::TempDirectory dir;
    // The fixed seed makes the same log on every run, so a failure can be repeated.
    std::mt19937 random(20240607);
    const auto letter = [&](char first, int count) { return static_cast<char>(first + random() % count); };
    const auto locator = [&] {
        // Values in a braced list are computed from left to right, so the random draws keep a
        // fixed order too.
        return std::string{letter('A', 18), letter('A', 18), letter('0', 10), letter('0', 10), letter('A', 24),
                           letter('A', 24)};
    };

    std::map<std::string, std::string> expected;  // call as filed, locator
    std::string log = "Generated for a test\n" + AdifField("ADIF_VER", "3.1.4") + "\n<EOH>\n";
    int qsos = 0;
    for (int n = 0; n < 300; ++n) {
        // The second and fourth characters together tell apart all n below 676, so the 300 calls
        // are distinct, which the counts below rely on. For n = 30 the call is QE0BBC.
        const std::string call = std::string{'Q', static_cast<char>('A' + n % 26), static_cast<char>('0' + n % 10),
                                             static_cast<char>('A' + n / 26 % 26), 'B', static_cast<char>('A' + n % 7)};
        // Some stations were worked before from another square: the later one
        // counts.
        if (n % 9 == 0) {
            log += AdifField("CALL", call) + " " + AdifField("GRIDSQUARE", locator()) + " <EOR>\n";
            ++qsos;
        }
        std::string typed = call;
        // The decorations can meet: n = 6 gives QX/QG6ABG/P, which must be filed under plain
        // QG6ABG.
        if (n % 5 == 1) typed = "QX/" + typed;
        if (n % 4 == 2) typed += "/P";
        if (n % 6 == 3)
            for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string grid = locator();
        // Noted before the grid is altered: eight characters or a small fifth letter in the log
        // must still come back as these six capitals and digits.
        expected[call] = grid;
        if (n % 8 == 5) grid += "12";
        if (n % 3 == 0) grid[4] = static_cast<char>(std::tolower(static_cast<unsigned char>(grid[4])));
        const std::string date = AdifField("QSO_DATE", "20240607");
        // Odd and even records differ in the order of the fields, the case of the names and tags,
        // and the space between them.
        log += n % 2 ? date + AdifField("call", typed) + "\n" + AdifField("gridsquare", grid) + "<eor>\n"
                     : AdifField("GRIDSQUARE", grid) + " " + AdifField("CALL", typed) + " " + date + " <EOR>\n";
        ++qsos;
        // A station worked without a grid square does not lose its locator.
        if (n % 11 == 4) {
            log += AdifField("CALL", call) + " <EOR>\n";
            ++qsos;
        }
    }
    dir.Write("log.adi", log);

    const ToolRun run = RunZrklib(dir, {"-o", "calls.lib", "log.adi"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(run.out, HasSubstr("wrote 300 stations"));
    // The log holds 361 records: 300, plus 34 earlier contacts and 27 without a grid square. The
    // count of 300 stations therefore shows that repeats are merged.
    EXPECT_GT(qsos, 300);

    const std::string lib = dir.File("calls.lib");
    EXPECT_EQ(test::ReadWhole(lib).size(), 300 * kLibraryRecordSize);
    for (const auto& [call, grid] : expected) {
        EXPECT_EQ(LookupCall(call, lib), grid) << call;
        // Here the additions are on the call looked up, whatever form the log had.
        EXPECT_EQ(LookupCall("QX/" + call + "/MM", lib), grid) << call;
    }
    EXPECT_EQ(LookupCall("QQ9ZZZ", lib), " NoLoc");
}

TEST(Zrklib, ListWithBadLinesIsWrittenAndReported) {
    test::TempDirectory dir;
    dir.Write("stations.txt",
              "# calls\n"
              "QQ1ABC JO22AB\n"
              "QQ2ABC JO22ZZ\n"
              "QQ3ABC\n"
              "QQ4ABC JO22AB IO91VL\n");
    const ToolRun run = RunZrklib(dir, {"stations.txt"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("stations.txt:3: locator \"JO22ZZ\""));
    EXPECT_THAT(run.err, HasSubstr("stations.txt:5: "));
    EXPECT_THAT(run.err, Not(HasSubstr("stations.txt:2:")));
    EXPECT_THAT(run.err, Not(HasSubstr("stations.txt:4:")));
    const std::string lib = dir.File("ZRK.LIB");
    EXPECT_EQ(LookupCall("QQ1ABC", lib), "JO22AB");
    EXPECT_EQ(LookupCall("QQ2ABC", lib), " NoLoc");
    EXPECT_EQ(LookupCall("QQ3ABC", lib), " NoLoc");
    EXPECT_EQ(LookupCall("QQ4ABC", lib), " NoLoc");
    // The lookup gives the same answer for a refused call and for one filed without a locator.
    // Only the size shows that QQ3ABC has a record and QQ2ABC and QQ4ABC have none.
    EXPECT_EQ(test::ReadWhole(lib).size(), 2 * kLibraryRecordSize) << "QQ1ABC and QQ3ABC without a locator";
}

TEST(Zrklib, ShortGridSquareIsReported) {
    test::TempDirectory dir;
    // The good first record shows that a short square costs only its own station, not the whole
    // log.
    dir.Write("log.adi", "<CALL:6>QQ1ABC <GRIDSQUARE:6>JO22AB <EOR>\n<CALL:6>QQ2ABC <GRIDSQUARE:4>JO22 <EOR>\n");
    const ToolRun run = RunZrklib(dir, {"log.adi"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("log.adi:2: grid square \"JO22\" has fewer than six characters"));
    EXPECT_EQ(LookupCall("QQ1ABC", dir.File("ZRK.LIB")), "JO22AB");
    EXPECT_EQ(LookupCall("QQ2ABC", dir.File("ZRK.LIB")), " NoLoc");
}

TEST(Zrklib, UnreadableInputLeavesTheOldLibrary) {
    test::TempDirectory dir;
    dir.Write("ZRK.LIB", "old");
    dir.Write("stations.txt", "QQ1ABC JO22AB\n");
    // The first input is readable, so this also shows that no partial library is written from the
    // inputs that did work.
    const ToolRun run = RunZrklib(dir, {"stations.txt", "missing.txt"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_THAT(run.err, HasSubstr("cannot read missing.txt"));
    EXPECT_EQ(test::ReadWhole(dir.File("ZRK.LIB")), "old");
}

// A device that never ends is cut off at the size limit, not read until
// the memory runs out.
TEST(Zrklib, EndlessInputIsRefusedAtTheSizeLimit) {
    test::TempDirectory dir;
    dir.Write("ZRK.LIB", "old");
    const ToolRun run = RunZrklib(dir, {"-o", "ZRK.LIB", "/dev/zero"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_THAT(run.err, HasSubstr("cannot read /dev/zero: larger than 64 MiB"));
    EXPECT_EQ(test::ReadWhole(dir.File("ZRK.LIB")), "old");
}

TEST(Zrklib, UnwritableOutput) {
    test::TempDirectory dir;
    dir.Write("stations.txt", "QQ1ABC JO22AB\n");
    const ToolRun run = RunZrklib(dir, {"-o", "no/such/dir/ZRK.LIB", "stations.txt"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_THAT(run.err, HasSubstr("no/such/dir/ZRK.LIB"));
}

TEST(Zrklib, CommandLine) {
    test::TempDirectory dir;
    const ToolRun help = RunZrklib(dir, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage: zrklib"));
    EXPECT_THAT(help.out, HasSubstr("NoLoc"));
    const ToolRun version = RunZrklib(dir, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_THAT(version.out, HasSubstr("zrklib "));
    // A run without any input is a usage error, as are an unknown option, -o without its value and
    // an unknown format.
    EXPECT_EQ(RunZrklib(dir, {}).exitCode, 2);
    EXPECT_EQ(RunZrklib(dir, {"--frobnicate", "x"}).exitCode, 2);
    EXPECT_EQ(RunZrklib(dir, {"-o"}).exitCode, 2);
    EXPECT_EQ(RunZrklib(dir, {"-f", "csv", "x"}).exitCode, 2);
    // Covers all the runs above: neither the help nor a refused command line leaves a library at
    // the default name.
    EXPECT_FALSE(std::filesystem::exists(dir.File("ZRK.LIB")));
}

}  // namespace
}  // namespace zrk
