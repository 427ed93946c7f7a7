// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDirectory.h"
#include "locator/CallBook.h"

namespace zrk {
namespace {

// One library record, built byte by byte so that these tests do not rest on
// the library builder.
std::string Record(const std::string& call, const std::string& locator, int locatorLength = 6,
                   int callLength = 7) {
    // Layout used here: byte 0 is the length of the call, bytes 1 to 7 the call, byte 8 the length
    // of the locator, and the locator starts at byte 9. Bytes not set stay zero.
    std::string record(kLibraryRecordSize, '\0');
    record[0] = static_cast<char>(callLength);
    // Padding to seven and then cutting makes the replacement exactly as long as the field, so the
    // bytes behind it keep their places.
    record.replace(1, 7, (call + std::string(7, ' ')).substr(0, 7));
    record[8] = static_cast<char>(locatorLength);
    // The locator may run into the further data behind it.
    record.replace(9, locator.size(), locator);
    // A locator reaching past the end would make the string longer. Cutting it back keeps the
    // records equal in size, which the position of each following record depends on.
    return record.substr(0, kLibraryRecordSize);
}

// Library writes the records in the order given, without sorting them. As the lookup bisects, a
// test must list its calls in ascending byte order.
class LookupCallTest : public ::testing::Test {
protected:
    std::string Library(const std::vector<std::string>& records, std::string_view tail = {}) {
        std::string bytes;
        for (const auto& r : records) bytes += r;
        bytes += tail;
        return dir_.Write("ZRK.LIB", bytes);
    }

    std::string Lookup(std::string_view typed, const std::string& path) {
        // Fresh counters for each lookup make reads_ the count of the latest one alone, not a
        // running total.
        LookupCounters counters;
        const std::string result = LookupCall(typed, path, &counters);
        reads_ = counters.recordReads;
        return result;
    }

    test::TempDirectory dir_;
    uint64_t reads_ = 0;
};

TEST_F(LookupCallTest, EmptyFileReadsNothing) {
    const auto lib = Library({});
    EXPECT_EQ(Lookup("QQ1ABC", lib), " NoLoc");
    EXPECT_EQ(reads_, 0u);
}

TEST_F(LookupCallTest, OneRecordIsReadAndCompared) {
    const auto lib = Library({Record("QQ1ABC", "JO22AB")});
    EXPECT_EQ(Lookup("QQ1ABC", lib), "JO22AB");
    EXPECT_EQ(reads_, 1u);
    // AA1AA sorts before the only record and ZZ1ZZ after it. Either way one read leaves nothing
    // further to probe.
    EXPECT_EQ(Lookup("AA1AA", lib), " NoLoc");
    EXPECT_EQ(reads_, 1u);
    EXPECT_EQ(Lookup("ZZ1ZZ", lib), " NoLoc");
    EXPECT_EQ(reads_, 1u);
}

// Every record and every gap between records, for libraries of many sizes, so
// that each way the bisection can round is taken.
TEST_F(LookupCallTest, FindsEveryRecordAndNothingBetween) {
    // Zero padding makes text order agree with number order: 42 gives "Q00042", which sorts before
    // "Q00100".
    const auto callOf = [](int n) {
        const std::string digits = std::to_string(n);
        return "Q" + std::string(5 - digits.size(), '0') + digits;
    };
    // Neighbouring records get different locators, so a hit on the wrong record shows up. For
    // example, n = 40 gives "EC12QX".
    const auto locatorOf = [](int n) {
        return std::string{static_cast<char>('A' + n % 18), static_cast<char>('A' + n / 18 % 18), '1', '2',
                           static_cast<char>('A' + n % 24), 'X'};
    };
    std::vector<int> sizes;
    for (int n = 1; n <= 40; ++n) sizes.push_back(n);
    sizes.push_back(1000);
    for (const int size : sizes) {
        std::vector<std::string> records;
        // The stored calls have even numbers, so each odd number falls in a gap. Three records
        // hold 2, 4 and 6; 1, 3 and 5 lie before them and 7 after the last.
        for (int k = 0; k < size; ++k) records.push_back(Record(callOf(2 * k + 2), locatorOf(k)));
        const auto lib = Library(records);
        // Each probe at least halves what is left, so the bit width of the size is the upper
        // limit: 1 read for 1 record, 3 for 4, 6 for 40 and 10 for 1000.
        const uint64_t mostReads = static_cast<uint64_t>(std::bit_width(static_cast<unsigned>(size)));
        for (int k = 0; k < size; ++k) {
            EXPECT_EQ(Lookup(callOf(2 * k + 2), lib), locatorOf(k)) << "size " << size << " record " << k + 1;
            EXPECT_LE(reads_, mostReads) << "size " << size << " record " << k + 1;
            EXPECT_EQ(Lookup(callOf(2 * k + 1), lib), " NoLoc") << "size " << size << " before record " << k + 1;
            EXPECT_LE(reads_, mostReads);
        }
        EXPECT_EQ(Lookup(callOf(2 * size + 1), lib), " NoLoc") << "size " << size << " after the last";
        EXPECT_EQ(Lookup("A", lib), " NoLoc");
        EXPECT_EQ(Lookup("ZZZZZZZ", lib), " NoLoc");
    }
}

TEST_F(LookupCallTest, SmallerBranchRoundsUp) {
    // Four records: the first probe is record 2; on the smaller side the
    // middle of 2 and 5 is 4, so record 3 takes three reads and record 4 two.
    const auto lib = Library({Record("QA1A", "JO22AA"), Record("QB1B", "JO22AB"), Record("QC1C", "JO22AC"),
                              Record("QD1D", "JO22AD")});
    // The bounds start at 0 and 5. QA1A probes records 2, 1; QC1C probes 2, 4, 3. Rounding down on
    // the smaller side would swap the counts of QC1C and QD1D.
    const std::pair<const char*, uint64_t> cases[] = {{"QA1A", 2}, {"QB1B", 1}, {"QC1C", 3}, {"QD1D", 2}};
    for (const auto& [call, reads] : cases) {
        EXPECT_NE(Lookup(call, lib), " NoLoc") << call;
        EXPECT_EQ(reads_, reads) << call;
    }
}

TEST_F(LookupCallTest, TypedCallIsUpperCasedAndNormalised) {
    const auto lib = Library({Record("AA1AA", "IO91VL"), Record("QQ1ABC", "JO22AB"), Record("ZZ9ZZ", "KP20LE")});
    // Lower case, a prefix and a suffix set off by slashes, and a trailing byte 0xFA must all lead
    // to the same stored call.
    for (const char* typed : {"QQ1ABC", "qq1abc", "QX/QQ1ABC/P", "QX/QQ1ABC/MM", "QQ1ABC/P", "QQ1ABC\xFA"})
        EXPECT_EQ(Lookup(typed, lib), "JO22AB") << typed;
    // The beginning of a stored call is not a match, and an empty entry is answered like an
    // unknown call rather than with an error.
    EXPECT_EQ(Lookup("QQ1AB", lib), " NoLoc");
    EXPECT_EQ(Lookup("", lib), " NoLoc");
}

TEST_F(LookupCallTest, BlankFirstLocatorCharacterMeansNoLocator) {
    // QQ1ABC is the middle record, so the first probe hits it. Its locator has five usable
    // characters after the blank and still counts as none.
    const auto lib = Library({Record("AA1AA", "      "), Record("QQ1ABC", " O22AB"), Record("ZZ9ZZ", "KP20LE")});
    EXPECT_EQ(Lookup("AA1AA", lib), " NoLoc");
    EXPECT_EQ(Lookup("QQ1ABC", lib), " NoLoc");
    EXPECT_EQ(reads_, 1u) << "a match ends the search even without a locator";
    EXPECT_EQ(Lookup("ZZ9ZZ", lib), "KP20LE");
}

TEST_F(LookupCallTest, LocatorLengthByteLimitsTheResult) {
    const auto lib = Library({Record("AA1AA", "JO22AB123", 9), Record("QQ1ABC", "JO22AB", 255),
                              Record("ZZ9ZZ", "JO22AB", 4)});
    // The length byte is capped at six: 9 and 255 both give six characters, while 4 gives four.
    // The 255 also has to be read as unsigned, since as a signed char it would be -1.
    EXPECT_EQ(Lookup("AA1AA", lib), "JO22AB");
    EXPECT_EQ(Lookup("QQ1ABC", lib), "JO22AB");
    EXPECT_EQ(Lookup("ZZ9ZZ", lib), "JO22");
}

TEST_F(LookupCallTest, CallFieldIsComparedWithItsLengthByte) {
    // Stored as six characters: shorter than the seven-character key, so it
    // is a different, smaller call even though the seventh byte is a blank.
    const auto lib = Library({Record("QQ1ABC", "JO22AB", 6, 6)});
    // The seven bytes of the call field are the same as with a length of 7, so only the length
    // byte can cause the miss.
    EXPECT_EQ(Lookup("QQ1ABC", lib), " NoLoc");
}

TEST_F(LookupCallTest, BytesCompareAsUnsigned) {
    const auto lib = Library({Record("AA1AA", "IO91VL"), Record("QQ1ABC", "JO22AB"), Record("\xC4QQ1AB", "KP20LE")});
    // 0xC4 is 196 unsigned, above 'Z', but -60 as a signed char. A signed comparison would go from
    // the middle record towards AA1AA and miss the last one.
    EXPECT_EQ(Lookup("\xC4QQ1AB", lib), "KP20LE");
    EXPECT_EQ(Lookup("AA1AA", lib), "IO91VL");
}

TEST_F(LookupCallTest, PartOfARecordAtTheEndIsIgnored) {
    // Twenty bytes hold the whole call and locator, which end at byte 14. Counting this remainder
    // as a record would therefore let the lookup find KP20LE.
    const std::string partial = Record("ZZ9ZZZ", "KP20LE").substr(0, 20);
    const auto lib = Library({Record("AA1AA", "IO91VL"), Record("QQ1ABC", "JO22AB")}, partial);
    EXPECT_EQ(Lookup("ZZ9ZZZ", lib), " NoLoc");
    EXPECT_EQ(Lookup("AA1AA", lib), "IO91VL");
    EXPECT_EQ(Lookup("QQ1ABC", lib), "JO22AB");
    // With only the remainder in the file there is no whole record, so nothing may be read.
    const auto shortOnly = Library({}, partial);
    EXPECT_EQ(Lookup("ZZ9ZZZ", shortOnly), " NoLoc");
    EXPECT_EQ(reads_, 0u);
}

TEST_F(LookupCallTest, DefaultIsZrkLibInTheCurrentDirectory) {
    Library({Record("QQ1ABC", "JO22AB")});
    // The current directory belongs to the whole process. The results are kept in strings and
    // checked only after it has been set back.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    std::string found;
    std::string missing;
    try {
        found = LookupCall("QQ1ABC");
        // With the file gone the second lookup has to throw. If it did not, missing would stay
        // empty and the last check would fail.
        std::filesystem::remove("ZRK.LIB");
        LookupCall("QQ1ABC");
    } catch (const LibraryError& error) {
        missing = error.what();
    }
    std::filesystem::current_path(before);
    EXPECT_EQ(found, "JO22AB");
    EXPECT_EQ(missing, "File not found");
}

// The message the operator would see, or "" when there was no error.
std::string FailureOf(const std::string& path) {
    try {
        LookupCall("QQ1ABC", path);
    } catch (const LibraryError& error) {
        return error.what();
    }
    // A call that is not in the library also ends here, as " NoLoc" is an ordinary result and not
    // an error.
    return "";
}

TEST_F(LookupCallTest, MissingFile) {
    EXPECT_EQ(FailureOf(dir_.File("ZRK.LIB")), "File not found");
    // FailureOf above has already required the throw, so this block only needs to look at the
    // number the error carries.
    try {
        LookupCall("QQ1ABC", dir_.File("ZRK.LIB"));
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.ErrorNumber(), ENOENT);
    }
}

TEST_F(LookupCallTest, DirectoryOfThatName) {
    std::filesystem::create_directory(dir_.File("ZRK.LIB"));
    // An empty directory must fail as well, and not pass for an empty library that answers "
    // NoLoc".
    EXPECT_EQ(FailureOf(dir_.File("ZRK.LIB")), "I/O error " + std::to_string(EISDIR));
    // Even when its entries make it look like a file of several records.
    for (int k = 0; k < 20; ++k) std::filesystem::create_directory(dir_.File("ZRK.LIB/entry" + std::to_string(k)));
    EXPECT_EQ(FailureOf(dir_.File("ZRK.LIB")), "I/O error " + std::to_string(EISDIR));
}

TEST_F(LookupCallTest, UnreadableFile) {
    // Mode 0 does not hold root back: the file would open, the call would be found and no error
    // would come.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const auto lib = Library({Record("QQ1ABC", "JO22AB")});
    ::chmod(lib.c_str(), 0);
    EXPECT_EQ(FailureOf(lib), "I/O error " + std::to_string(EACCES));
}

TEST_F(LookupCallTest, FileShorterThanItsSizeIsAReadError) {
    // Kernel attribute files claim a size of a page but hold a few bytes:
    // the record in the middle lies past the real end.
    const char* const candidates[] = {"/sys/devices/system/cpu/online", "/sys/devices/system/cpu/possible",
                                      "/sys/kernel/mm/transparent_hugepage/enabled"};
    for (const char* path : candidates) {
        struct stat info {};
        // Passes over candidates that are absent, not regular files or smaller than 112 bytes. In
        // a file that small the middle record might not lie beyond the real content.
        if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 4 * 28) continue;
        EXPECT_EQ(FailureOf(path), "I/O error " + std::to_string(EIO)) << path;
        // The first suitable candidate settles the test.
        return;
    }
    // Reached only when no candidate was suitable, so the test is reported as skipped instead of
    // passing without having checked anything.
    GTEST_SKIP() << "no kernel attribute file to read";
}

}  // namespace
}  // namespace zrk
