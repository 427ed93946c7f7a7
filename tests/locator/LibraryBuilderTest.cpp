// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "TempDirectory.h"
#include "locator/CallBook.h"
#include "locator/LibraryBuilder.h"

namespace zrk {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The records of a built library as "CALL...|LOCATO" texts, checking the
// fixed bytes on the way.
std::vector<std::string> Records(const LibraryBuilder& builder) {
    const std::string bytes = builder.LibraryBytes();
    EXPECT_EQ(bytes.size() % kLibraryRecordSize, 0u);
    std::vector<std::string> records;
    // The bound leaves out a partial record at the end; the size check above has already reported
    // it.
    for (size_t at = 0; at + kLibraryRecordSize <= bytes.size(); at += kLibraryRecordSize) {
        const std::string r = bytes.substr(at, kLibraryRecordSize);
        // Each text follows its length byte: 7 at offset 0 for the call in bytes 1 to 7, 6 at
        // offset 8 for the locator in bytes 9 to 14. With the 13 zero bytes from offset 15 a
        // record comes to 28 bytes.
        EXPECT_EQ(r[0], 7);
        EXPECT_EQ(r[8], 6);
        EXPECT_EQ(r.substr(15), std::string(13, '\0'));
        records.push_back(r.substr(1, 7) + "|" + r.substr(9, 6));
    }
    return records;
}

// Matches a problem by its exact line and a part of its message, so the rest of the wording may
// change without breaking the tests.
auto ProblemAt(size_t line, const std::string& text) {
    return ::testing::AllOf(Field(&InputProblem::line, line), Field(&InputProblem::message, HasSubstr(text)));
}

// The byte order mark, comments and blank lines are passed over without a problem, and the last
// line counts although no newline ends it. A call without a locator is kept with six blanks in its
// place.
TEST(LibraryBuilder, ListSortedNormalisedLastWins) {
    LibraryBuilder builder;
    std::vector<InputProblem> problems;
    const auto counts = builder.ReadList(
        "\xEF\xBB\xBF# stations\n"
        "qq1abc jo22ab\n"
        "\n"
        "   \t  \r\n"
        "AA1AA\tIO91VL   # home\r\n"
        "QX/ZZ9ZZ/P KP20LE\n"
        "QQ1ABC JO22AC\n"
        "NL1X\n"
        "QQ1ABCDEF FN20XR",
        problems);
    EXPECT_THAT(problems, IsEmpty());
    // Six lines are taken but five records remain: qq1abc and QQ1ABC are the same call once in
    // upper case, and the later locator JO22AC replaces JO22AB.
    EXPECT_EQ(counts.taken, 6u);
    EXPECT_THAT(Records(builder), ElementsAre("AA1AA  |IO91VL", "NL1X   |      ", "QQ1ABC |JO22AC",
                                              "QQ1ABCD|FN20XR", "ZZ9ZZ  |KP20LE"));
}

// A bad line is reported and skipped, and reading goes on with the next. Lines count from 1. The
// literal with \x01 is split because the hex escape would otherwise take in 4AB as further digits.
TEST(LibraryBuilder, ListReportsBadLinesWithTheirNumber) {
    LibraryBuilder builder;
    std::vector<InputProblem> problems;
    const auto counts = builder.ReadList(
        "QQ1ABC JO22AB\n"
        "QQ2ABC JO22AZ\n"
        "QQ3ABC JO22AB extra\n"
        "ABC/ JO22AB\n"
        "QQ\x01" "4AB JO22AB\n"
        "QQ5ABC JO22\n"
        "QQ6ABC JO22AB\n",
        problems);
    EXPECT_EQ(counts.taken, 2u);
    // The messages quote the offending word, with a question mark for the control character.
    // "ABC/" is refused because nothing is left of it as a call once the prefix is stripped.
    EXPECT_THAT(problems, ElementsAre(ProblemAt(2, "\"JO22AZ\""), ProblemAt(3, "3 words"), ProblemAt(4, "\"ABC/\""),
                                      ProblemAt(5, "\"QQ?4AB\""), ProblemAt(6, "\"JO22\"")));
    EXPECT_THAT(Records(builder), ElementsAre("QQ1ABC |JO22AB", "QQ6ABC |JO22AB"));
}

// Values are taken by their stated length and not up to the next tag: the 14 characters of COMMENT
// hold an <EOR> that must not end the record, and the 9 of the second call take in a trailing
// blank. MY_GRIDSQUARE must not be mistaken for the grid of the station worked.
TEST(LibraryBuilder, AdifFieldsInAnyCaseAndGridCutToSix) {
    LibraryBuilder builder;
    std::vector<InputProblem> problems;
    const auto counts = builder.ReadAdif(
        "Log export <with angle brackets> in the header\n"
        "<ADIF_VER:5>3.1.4 <PROGRAMID:4>test\n"
        "<eoh>\n"
        "<CALL:6>QQ1ABC <GRIDSQUARE:8>JO22ab12 <MY_GRIDSQUARE:6>IO91VL <eor>\n"
        "<call:9:S>QX/AA1AA <Gridsquare:6>io91vl <COMMENT:14>a <EOR> inside <EOR>\n"
        "<QSO_DATE:8>20240101 <CALL:5>ZZ9ZZ <EOR>\n"
        "<CALL:6>QQ1ABC<GRIDSQUARE:6>JO22AC<EOR>\n",
        problems);
    EXPECT_THAT(problems, IsEmpty());
    EXPECT_EQ(counts.taken, 3u);
    // ZZ9ZZ has no grid. That is counted but is no problem, and the call stays out of the library.
    EXPECT_EQ(counts.withoutGrid, 1u);
    EXPECT_THAT(Records(builder), ElementsAre("AA1AA  |IO91VL", "QQ1ABC |JO22AC"));
}

TEST(LibraryBuilder, AdifWithoutHeader) {
    LibraryBuilder builder;
    std::vector<InputProblem> problems;
    // The first character after the white space opens a tag, so the records start at once and no
    // <EOH> is needed.
    builder.ReadAdif("\n  <CALL:6>QQ1ABC <GRIDSQUARE:6>JO22AB <EOR>", problems);
    EXPECT_THAT(problems, IsEmpty());
    EXPECT_THAT(Records(builder), ElementsAre("QQ1ABC |JO22AB"));
}

TEST(LibraryBuilder, AdifReportsAndSkipsBadRecords) {
    LibraryBuilder builder;
    std::vector<InputProblem> problems;
    const auto counts = builder.ReadAdif(
        "<EOH>\n"
        "<CALL:6>QQ1ABC <GRIDSQUARE:4>JO22 <EOR>\n"           // 2: four-character grid
        "<CALL:6>QQ2ABC\n<GRIDSQUARE:6>JO22AZ <EOR>\n"        // 4: not a locator
        "<GRIDSQUARE:6>JO22AB <EOR>\n"                        // 5: no call
        "<CALL:x>QQ3ABC <GRIDSQUARE:6>JO22AB <EOR>\n"         // 6: bad length
        "<CALL:6>QQ4ABC <GRIDSQUARE:6>JO22AB <EOR>\n"         // 7: fine
        "<CALL:6 QQ5ABC <GRIDSQUARE:6>JO22AB <EOR>\n"         // 8: tag not closed before the next
        "<CALL:6>QQ6ABC <GRIDSQUARE:6>JO22AB\n",              // 9: no <EOR>
        problems);
    EXPECT_EQ(counts.taken, 1u);
    // ElementsAre wants these six and no more, so one damaged record must not set off a chain of
    // further problems.
    EXPECT_THAT(problems, ElementsAre(ProblemAt(2, "fewer than six"), ProblemAt(4, "\"JO22AZ\""),
                                      ProblemAt(5, "without CALL"), ProblemAt(6, "malformed tag"),
                                      ProblemAt(8, "malformed tag"), ProblemAt(9, "no <EOR>")));
    EXPECT_THAT(Records(builder), ElementsAre("QQ4ABC |JO22AB"));
}

// Each text breaks off or overruns in its own way and must give exactly one problem and no record.
// The last length has too many digits for a 64-bit number, so it must be refused and not wrap
// round to a small one.
TEST(LibraryBuilder, AdifDamagedEnds) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"header only, no end", "without <EOH>"},
        {"<EOH><CALL:6>QQ1ABC <GRIDSQUARE:60>JO22AB <EOR>", "runs past the end"},
        {"<EOH><CALL:6>QQ1ABC <GRIDSQUARE:6>JO22AB <EOR", "without \">\""},
        {"<EOH><CALL:99999999999999999999999>Q", "malformed tag"},
    };
    for (const auto& c : cases) {
        LibraryBuilder builder;
        std::vector<InputProblem> problems;
        builder.ReadAdif(c.text, problems);
        EXPECT_THAT(problems, ElementsAre(Field(&InputProblem::message, HasSubstr(c.problem)))) << c.text;
        EXPECT_EQ(builder.Size(), 0u) << c.text;
    }
}

// An .adi or .adif ending in any case decides, even against the content. Otherwise a leading tag
// or an <eoh> in the text means ADIF, and anything else here is a list. The bare name "adi" has no
// ending and so decides nothing.
TEST(LibraryBuilder, FormatByNameOrContent) {
    EXPECT_EQ(DetectInputFormat("log.adi", "QQ1ABC JO22AB"), InputFormat::Adif);
    EXPECT_EQ(DetectInputFormat("LOG.ADIF", ""), InputFormat::Adif);
    EXPECT_EQ(DetectInputFormat("-", "\n <CALL:1>Q<EOR>"), InputFormat::Adif);
    EXPECT_EQ(DetectInputFormat("log.txt", "Exported\n<eoh>\n"), InputFormat::Adif);
    EXPECT_EQ(DetectInputFormat("stations.txt", "# list\nQQ1ABC JO22AB\n"), InputFormat::List);
    EXPECT_EQ(DetectInputFormat("adi", "QQ1ABC JO22AB\n"), InputFormat::List);
}

TEST(WriteLibraryFile, ReplacesTheFileAndLeavesNothingBeside) {
    test::TempDirectory dir;
    const std::string path = dir.Write("ZRK.LIB", "old contents");
    WriteLibraryFile(path, std::string(56, 'x'));
    EXPECT_EQ(test::ReadWhole(path), std::string(56, 'x'));
    // The library must be the one entry in the directory; a temporary file left behind would make
    // it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "others can read the library";
}

TEST(WriteLibraryFile, FailureLeavesTheOldFile) {
    test::TempDirectory dir;
    // A file cannot take the place of a directory, so the write fails whatever rights the test
    // runs with. The entry inside shows afterwards that the old contents were not touched.
    std::filesystem::create_directory(dir.File("ZRK.LIB"));
    std::filesystem::create_directory(dir.File("ZRK.LIB/keep"));
    EXPECT_THROW(WriteLibraryFile(dir.File("ZRK.LIB"), "data"), std::system_error);
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("ZRK.LIB/keep")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "temporary file removed";
    // Here the folder itself is missing, so there is nowhere to put even a temporary file.
    EXPECT_THROW(WriteLibraryFile(dir.File("missing/ZRK.LIB"), "data"), std::system_error);
}

}  // namespace
}  // namespace zrk
