// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "TempDir.h"
#include "support/WriteFaults.h"

namespace zrk {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// Blanks are dropped around the section name, the key and the value, but blanks inside a value
// stay: "Init= 1, 2 ,3 " reads as "1, 2 ,3". The first equals sign alone splits a line, so
// "Equals=a=b" gives "a=b".
TEST(IniFileRead, NamesMatchWithoutRegardToCaseAndBlanksAreDropped) {
    const IniFile ini = IniFile::FromText(
        "Stray=before any section\n"
        "[ general ]\n"
        "  USEPCIO  =  1 \t\n"
        "Init= 1, 2 ,3 \n"
        "; Commented=1\n"
        "#Hashed=1\n"
        "no equals sign here\n"
        "Empty=\n"
        "Equals=a=b\n");
    EXPECT_EQ(ini.Find("General", "UsePCIO"), "1");
    EXPECT_EQ(ini.Find("GENERAL", "init"), "1, 2 ,3");
    // Find tells an empty value from a missing key: "Empty=" is found as "", while a key that is
    // not there gives no value at all.
    EXPECT_EQ(ini.Find("General", "Empty"), "");
    EXPECT_EQ(ini.Find("General", "Equals"), "a=b");
    // A comment line must not turn into a key, neither under its text with the comment mark nor
    // under the text after it.
    EXPECT_FALSE(ini.Find("General", "; Commented"));
    EXPECT_FALSE(ini.Find("General", "Commented"));
    EXPECT_FALSE(ini.Find("General", "#Hashed"));
    // A key above the first header belongs to no section, so it must not leak into the section
    // that follows.
    EXPECT_FALSE(ini.Find("General", "Stray"));
    EXPECT_FALSE(ini.Find("General", "no equals sign here"));
    EXPECT_FALSE(ini.Find("User", "UsePCIO"));
}

// Which line wins decides both what is read and what is written. If the two disagreed, a saved
// value would be hidden by an older line at the next start.
TEST(IniFileRead, FirstOfDuplicateKeysAndSectionsWins) {
    IniFile ini = IniFile::FromText(
        "[Rotor1]\nName=First\nName=Second\n"
        "[Rotor2]\nName=Other\n"
        "[rotor1]\nName=Third\nSmooth=4\n");
    EXPECT_EQ(ini.ReadString("Rotor1", "Name", "?"), "First");
    // A key only in the repeated section is still found there.
    EXPECT_EQ(ini.ReadInteger("Rotor1", "Smooth", 0), 4);
    // A write goes to the line that a read finds. Name changes in the first line alone, and
    // Smooth, which stands only in the repeated section, is changed there instead of being added
    // to the first one.
    ini.WriteString("Rotor1", "Name", "New");
    ini.WriteString("Rotor1", "Smooth", "5");
    EXPECT_EQ(ini.Text(),
              "[Rotor1]\nName=New\nName=Second\n"
              "[Rotor2]\nName=Other\n"
              "[rotor1]\nName=Third\nSmooth=5\n");
}

// ReadString cuts a value of 300 characters to its first 255.
TEST(IniFileRead, TextIsCutTo255Characters) {
    const std::string longValue(300, 'x');
    const IniFile ini = IniFile::FromText("[General]\nInit=" + longValue + "\n");
    EXPECT_EQ(ini.ReadString("General", "Init", ""), std::string(255, 'x'));
    EXPECT_EQ(ini.ReadString("General", "Missing", "fallback"), "fallback");
}

// One text as it stands after the equals sign, with the number it must read as. The type is wider
// than 16 bits, and 70000 checks that the value is not cut down to a port's range.
struct IntegerCase {
    const char* value;
    int64_t expected;
    // GoogleTest finds this function by argument type and uses it to print the parameter. Without
    // it, a failing case would be shown as the raw bytes of the struct.
    friend void PrintTo(const IntegerCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }
};

class IniInteger : public ::testing::TestWithParam<IntegerCase> {};

// The fallback 777 is not the value of any valid case, so a result of 777 can only mean that the
// text was refused.
TEST_P(IniInteger, ReadsDecimalDollarAndZeroXOrFallsBack) {
    const IniFile ini = IniFile::FromText(std::string("[General]\nInputPort=") + GetParam().value + "\n");
    EXPECT_EQ(ini.ReadInteger("General", "InputPort", 777), GetParam().expected) << '"' << GetParam().value << '"';
}

// $1B4 is 1*256 + 11*16 + 4 = 436. A sign must stand before the prefix: "-$10" is -16, but "0x-5"
// falls back. So do a prefix or sign without digits, anything left over after the number, and a
// number too large for 64 bits, which must not wrap around.
INSTANTIATE_TEST_SUITE_P(Values, IniInteger,
                         ::testing::Values(IntegerCase{"436", 436}, IntegerCase{"$1B4", 436}, IntegerCase{"$1b4", 436},
                                           IntegerCase{"0x1b4", 436}, IntegerCase{"0X1B4", 436},
                                           IntegerCase{"  436  ", 436}, IntegerCase{"-5", -5},
                                           IntegerCase{"+5", 5}, IntegerCase{"-$10", -16},
                                           IntegerCase{"-0x10", -16}, IntegerCase{"70000", 70000},
                                           IntegerCase{"abc", 777}, IntegerCase{"", 777},
                                           IntegerCase{"12abc", 777}, IntegerCase{"1 2", 777},
                                           IntegerCase{"0x", 777}, IntegerCase{"$", 777},
                                           IntegerCase{"-", 777}, IntegerCase{"0x-5", 777},
                                           IntegerCase{"1.5", 777},
                                           IntegerCase{"99999999999999999999", 777}));

TEST(IniFileRead, BooleansAreIntegersAndNonzeroIsTrue) {
    const IniFile ini = IniFile::FromText("[G]\nYes=yes\nTwo=2\nZero=0\nMinus=-1\nTrue=true\n");
    // Both fallbacks are tried because one alone proves little: "yes" giving true could be a
    // parsed word or the fallback. Here the words follow the fallback, and 2, -1 and 0 do not.
    for (const bool fallback : {false, true}) {
        EXPECT_EQ(ini.ReadBool("G", "Yes", fallback), fallback);
        EXPECT_EQ(ini.ReadBool("G", "True", fallback), fallback);
        EXPECT_EQ(ini.ReadBool("G", "Missing", fallback), fallback);
        EXPECT_TRUE(ini.ReadBool("G", "Two", fallback));
        EXPECT_TRUE(ini.ReadBool("G", "Minus", fallback));
        EXPECT_FALSE(ini.ReadBool("G", "Zero", fallback));
    }
}

// The same edits on a file with "\n" and one with "\r\n" line endings: only
// the written lines change, and added lines take the file's line ending.
class IniEdit : public ::testing::TestWithParam<std::string> {};

// Turns each "\n" into the wanted ending, so one literal serves both runs. The text passed in must
// not contain "\r\n" already, or the carriage return would be doubled in the CRLF run.
std::string WithEnding(std::string text, const std::string& eol) {
    std::string out;
    for (const char ch : text) {
        if (ch == '\n') out += eol;
        else out += ch;
    }
    return out;
}

// The sample has a comment, a blank line, blanks around an equals sign, blanks at a line end and
// no final line break. Each of these would be lost if the file were rebuilt from its keys instead
// of edited line by line.
TEST_P(IniEdit, WritesTouchOnlyTheirOwnLines) {
    const std::string& eol = GetParam();
    IniFile ini = IniFile::FromText(WithEnding(
        "; settings of the rotator program\n"
        "\n"
        "[General]\n"
        "UsePCIO = 1\n"
        "Extra=keep me  \n"
        "; about rotor 1\n"
        "\n"
        "[Rotor1]\n"
        "Name=One\n"
        "Bitcw=3\n"
        "\n"
        "; the last section\n"
        "[rotor2]\n"
        "Name=Two",  // no line break at the end
        eol));
    // A changed line is written anew as key, equals sign and value, so "UsePCIO = 1" becomes
    // "UsePCIO=0" and loses its inner blanks.
    ini.WriteBool("General", "UsePCIO", false);
    // A new key goes right below the last key of its section, not at the section's end. Init
    // therefore lands under Extra and above "; about rotor 1", which stays next to the section it
    // describes.
    ini.WriteString("General", "Init", "1,2");
    ini.WriteInteger("Rotor1", "Smooth", -2);
    // Rotor2 is matched to the header "[rotor2]", which keeps its spelling. The last line has no
    // line break, so one is put before the new key, and the text again ends without one.
    ini.WriteInteger("Rotor2", "Smooth", 1);
    // A section that does not exist yet is added at the end, after one blank line.
    ini.WriteString("User", "Locator", "JO22AB");
    EXPECT_EQ(ini.Text(), WithEnding("; settings of the rotator program\n"
                                     "\n"
                                     "[General]\n"
                                     "UsePCIO=0\n"
                                     "Extra=keep me  \n"
                                     "Init=1,2\n"
                                     "; about rotor 1\n"
                                     "\n"
                                     "[Rotor1]\n"
                                     "Name=One\n"
                                     "Bitcw=3\n"
                                     "Smooth=-2\n"
                                     "\n"
                                     "; the last section\n"
                                     "[rotor2]\n"
                                     "Name=Two\n"
                                     "Smooth=1\n"
                                     "\n"
                                     "[User]\n"
                                     "Locator=JO22AB",
                                     eol));
}

// A write is skipped when the value is the same and the key is spelled the same. Smooth keeps the
// blanks around its equals sign, while pcioPort is rewritten as PCIOport although its value is
// still 5.
TEST_P(IniEdit, UnchangedKeyLineStaysAsItWasAndOtherSpellingIsWritten) {
    const std::string& eol = GetParam();
    const std::string text = WithEnding("[General]\nSmooth = 2\npcioPort=5\n", eol);
    IniFile ini = IniFile::FromText(text);
    ini.WriteInteger("General", "Smooth", 2);
    EXPECT_EQ(ini.Text(), text);
    ini.WriteInteger("General", "PCIOport", 5);
    EXPECT_EQ(ini.Text(), WithEnding("[General]\nSmooth = 2\nPCIOport=5\n", eol));
}

// GoogleTest accepts only letters, digits and underscores in these names, so the line ending
// itself could not serve as one.
INSTANTIATE_TEST_SUITE_P(LineEndings, IniEdit, ::testing::Values("\n", "\r\n"),
                         [](const auto& param) { return param.param == "\n" ? "LF" : "CRLF"; });

TEST(IniFileWrite, MixedLineEndingsStayPerLine) {
    IniFile ini = IniFile::FromText("[A]\r\nx=1\ny=2\r\n");
    ini.WriteString("A", "z", "3");
    // A rewritten line keeps its own ending: x had a bare line feed and still has it. The added z
    // takes "\r\n", as the header and the line above it have.
    ini.WriteString("A", "x", "9");
    EXPECT_EQ(ini.Text(), "[A]\r\nx=9\ny=2\r\nz=3\r\n");
}

TEST(IniFileWrite, NewDocumentAndSectionWithoutKeys) {
    // The first section of an empty document gets no blank line before it, and the text ends with
    // a line break.
    IniFile empty;
    empty.WriteString("General", "Init", "1");
    EXPECT_EQ(empty.Text(), "[General]\nInit=1\n");

    // With no key to go below, the new one is placed directly under the header, ahead of the
    // comment.
    IniFile headerOnly = IniFile::FromText("[General]\n; nothing yet\n[User]\n");
    headerOnly.WriteString("General", "Sound", "1");
    EXPECT_EQ(headerOnly.Text(), "[General]\nSound=1\n; nothing yet\n[User]\n");

    // A header that ends the text without a line break gets one before the key. Otherwise both
    // would run together on one line.
    IniFile lastHeader = IniFile::FromText("[User]");
    lastHeader.WriteString("User", "Locator", "JO11SL");
    EXPECT_EQ(lastHeader.Text(), "[User]\nLocator=JO11SL");
}

// Each carriage return and each line feed becomes one blank, hence the two blanks after "x".
// Written as they are, they would make the rest of the name a [General] section of its own at the
// next load.
TEST(IniFileWrite, LineBreaksInAValueCannotAddLines) {
    IniFile ini;
    ini.WriteString("Rotor1", "Name", "x\r\n[General]\nUsePCIO=1");
    EXPECT_EQ(ini.Text(), "[Rotor1]\nName=x  [General] UsePCIO=1\n");
    EXPECT_FALSE(ini.Find("General", "UsePCIO"));
}

// Found by fuzzing: values that read one way before a save and another way
// after it, although the save did not write them.
TEST(IniFileRead, ValuesReadTheSameBeforeAndAfterAnyWrite) {
    // The last line ends in a carriage return without a line feed.
    IniFile cut = IniFile::FromText("[Rotor1]\nSmooth=4\r");
    EXPECT_EQ(cut.ReadInteger("Rotor1", "Smooth", 0), 4);
    // The added line break is a bare line feed, as after the header. It joins the carriage return
    // already there to "\r\n", and Smooth must still read as 4 from the saved text.
    cut.WriteString("Rotor1", "Name", "Beam");
    EXPECT_EQ(cut.Text(), "[Rotor1]\nSmooth=4\r\nName=Beam");
    EXPECT_EQ(IniFile::FromText(cut.Text()).ReadInteger("Rotor1", "Smooth", 0), 4);

    // A carriage return inside a value reads as the blank it is written as.
    IniFile inner = IniFile::FromText("[General]\nInit=1,\r2\n");
    EXPECT_EQ(inner.Find("General", "Init"), "1, 2");
    // The new value is compared with the value as read, not with the bytes of the line. "1, 2"
    // therefore counts as unchanged, and the carriage return stays.
    inner.WriteString("General", "Init", *inner.Find("General", "Init"));
    EXPECT_EQ(inner.Text(), "[General]\nInit=1,\r2\n") << "an unchanged value stays as it was";

    // A text cut at 255 characters right after a blank: the blank would not
    // survive the next save.
    const std::string longValue = std::string(254, 'x') + "  yyy";
    // The first 255 characters are 254 times x and one blank. The blank is dropped after the cut,
    // which leaves 254.
    const IniFile ini = IniFile::FromText("[General]\nInit=" + longValue + "\n");
    EXPECT_EQ(ini.ReadString("General", "Init", "?"), std::string(254, 'x'));
}

// Enough keys that the index grows many times over, with a later part of
// the same section that repeats every key.
TEST(IniFileRead, EveryKeyOfALargeSectionIsFoundWhereItIs) {
    constexpr int kKeys = 20000;
    std::string first = "[General]\n";
    std::string later = "[Other]\nK1=other\n[general]\n";
    for (int n = 0; n < kKeys; ++n) {
        first += "K" + std::to_string(n) + "=" + std::to_string(n) + "\n";
        later += "k" + std::to_string(n) + "=later\n";
    }
    later += "Only=in the later part\n";
    IniFile ini = IniFile::FromText(first + later);
    // The keys are asked for in lower case, as the later part spells them. A lookup that landed
    // there would read "later", which is no number, and return -1 instead of n.
    for (int n = 0; n < kKeys; n += 97) EXPECT_EQ(ini.ReadInteger("General", "k" + std::to_string(n), -1), n);
    EXPECT_EQ(ini.Find("General", "Only"), "in the later part");
    EXPECT_EQ(ini.Find("Other", "K1"), "other");
    // The keys run from K0 to K19999, so K20000 is the first that does not exist.
    EXPECT_FALSE(ini.Find("General", "K" + std::to_string(kKeys)));

    ini.WriteInteger("General", "K7", 70);
    // The new key goes below the last key of the first [General] part, not into the repeated part
    // at the end of the file, even though that one is spelled "general" as in this call.
    ini.WriteString("general", "NEW", "added");
    std::string expected = first + "NEW=added\n" + later;
    // The six characters replaced include both line breaks, so the search can match only a whole
    // line.
    expected.replace(expected.find("\nK7=7\n"), 6, "\nK7=70\n");
    // The texts are compared inside EXPECT_TRUE because EXPECT_EQ would print both of them on a
    // failure, some hundred thousand characters each.
    EXPECT_TRUE(ini.Text() == expected) << "only the two written lines change";
}

// Files written by the old Windows program.
TEST(IniFileRead, ByteOrderMarkIsSkippedAndKept) {
    const std::string bom = "\xEF\xBB\xBF";
    // If the mark were taken as part of the first line, "[General]" would not be seen as a header
    // and Sound would read as its fallback, true.
    IniFile ini = IniFile::FromText(bom + "[General]\r\nSound=0\r\n[Rotor1]\r\nName=Beam\r\n");
    EXPECT_FALSE(ini.ReadBool("General", "Sound", true));
    ini.WriteBool("General", "Sound", true);
    ini.WriteBool("General", "Again", true);
    EXPECT_EQ(ini.Text(), bom + "[General]\r\nSound=1\r\nAgain=1\r\n[Rotor1]\r\nName=Beam\r\n");

    // A mark alone is an empty file that keeps its mark.
    IniFile empty = IniFile::FromText(bom);
    empty.WriteString("User", "Locator", "JO22AB");
    EXPECT_EQ(empty.Text(), bom + "[User]\nLocator=JO22AB\n");
}

TEST(IniFileRead, ValueThatIsNotUtf8IsReadAsWindows1252) {
    // The literals are split after "\xFC" and "\xBC" because a hex escape takes in every hex digit
    // that follows, and the "d" of the name is one.
    const std::string text =
        "[Rotor1]\r\nName=S\xFC" "d\r\nNote=\x80 5, \x84" "ok\x93\r\n"
        "[Rotor2]\r\nName=S\xC3\xBC" "d\r\n";
    // The encoding is judged value by value, not for the whole file: the single byte in Rotor1 is
    // converted while the UTF-8 pair in Rotor2 stays, and both names read the same.
    IniFile ini = IniFile::FromText(text);
    EXPECT_EQ(ini.ReadString("Rotor1", "Name", "?"), "S\u00FCd");
    EXPECT_EQ(ini.Find("Rotor1", "Note"), "\u20AC 5, \u201Eok\u201C");
    EXPECT_EQ(ini.Find("Rotor2", "Name"), "S\u00FCd") << "UTF-8 stays as it is";

    // Written with the value it reads as, a line stays byte for byte.
    ini.WriteString("Rotor1", "Name", "S\u00FCd");
    ini.WriteString("Rotor2", "Name", "S\u00FCd");
    EXPECT_EQ(ini.Text(), text);
    // A real change rewrites the Name line alone. Note keeps its Windows-1252 bytes, so the saved
    // file can go on holding both encodings.
    ini.WriteString("Rotor1", "Name", "Nord");
    EXPECT_EQ(ini.Text(),
              "[Rotor1]\r\nName=Nord\r\nNote=\x80 5, \x84" "ok\x93\r\n"
              "[Rotor2]\r\nName=S\xC3\xBC" "d\r\n");
}

TEST(IniFileRead, LettersOfSeveralBytesCountOnce) {
    // The letter of two bytes is the 255th character, from UTF-8 and from
    // Windows-1252 (where it is one byte) alike.
    const std::string kept = std::string(254, 'x') + "\u00E9";
    EXPECT_EQ(IniFile::FromText("[General]\nInit=" + kept + "yz\n").ReadString("General", "Init", ""), kept);
    EXPECT_EQ(IniFile::FromText("[General]\nInit=" + std::string(254, 'x') + "\xE9yz\n")
                  .ReadString("General", "Init", ""),
              kept);
}

TEST(IniFileWrite, TextTooLargeToBeReadIsNotSaved) {
    TempDir dir;
    const std::string path = dir.File("zerodida.Ini");
    // The size is 12 + (kMaxFileBytes - 20) + 1, which is 7 bytes below the limit, so the file can
    // still be read. The Init line written below adds 5 + 100 + 1 = 106 bytes and takes the text
    // 99 bytes over it.
    const std::string old = "[General]\n; " + std::string(IniFile::kMaxFileBytes - 20, ';') + "\n";
    WriteText(path, old);
    IniFile ini = *IniFile::Read(path);
    ini.WriteString("General", "Init", std::string(100, '1'));
    std::string why;
    // Save has to refuse before it touches the file. A text above the limit would be written well
    // enough but refused at the next start, and all settings with it.
    EXPECT_FALSE(ini.Save(path, &why));
    EXPECT_EQ(why, "the settings would be larger than 16 MiB, too large to be read again");
    EXPECT_EQ(ReadText(path), old);
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder. No file is
// made here: a test that needs an old one writes oldText to path itself.
class IniFileOnDisk : public ::testing::Test {
protected:
    TempDir dir;
    // Initialized from dir, so dir must stay declared above it.
    std::string path = dir.File("zerodida.Ini");
    const std::string oldText = "; kept\r\n[General]\r\nSound=1\r\n" + std::string(200, ';') + "\r\n";

    // Starts from oldText on every call, so two calls give equal texts and a test can compare the
    // saved file with a second Edited().
    IniFile Edited() const {
        IniFile ini = IniFile::FromText(oldText);
        ini.WriteBool("General", "Sound", false);
        for (int i = 0; i < 50; ++i) ini.WriteInteger("Rotor1", "Input" + std::to_string(i), i);
        return ini;
    }
    // An operator's own file such as zerodida.Ini.tmp counts here too, so this is of use only in
    // tests that did not create one.
    bool TempLeft() const { return !test::TemporariesBeside(path).empty(); }
};

TEST_F(IniFileOnDisk, ReadsMissingAsEmptyAndRefusesWhatIsNotAFile) {
    // A missing file is a normal first start and gives an empty document. No document at all is
    // kept for a path that exists but cannot be settings, so a caller can tell the two apart.
    const std::optional<IniFile> missing = IniFile::Read(path);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->Text(), "");

    std::filesystem::create_directory(path);
    EXPECT_FALSE(IniFile::Read(path));
    std::filesystem::remove(path);

    // A FIFO must neither block the read nor pass as settings.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(IniFile::Read(path));
    // Saving must not replace the FIFO with a regular file either.
    EXPECT_FALSE(IniFile().Save(path));
}

TEST_F(IniFileOnDisk, SaveReplacesTheFileAndKeepsItsPermissions) {
    WriteText(path, oldText);
    // The new text goes to another file first, and that one has its own mode. The 0640 must be
    // carried over from the old file.
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    const IniFile ini = Edited();
    ASSERT_TRUE(ini.Save(path));
    EXPECT_EQ(ReadText(path), ini.Text());
    EXPECT_EQ(IniFile::Read(path)->Text(), ini.Text());
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
    EXPECT_FALSE(TempLeft());
}

TEST_F(IniFileOnDisk, SaveLeavesTheOperatorsFilesBesideAlone) {
    WriteText(path, oldText);
    const std::string ownCopy = path + ".tmp";
    WriteText(ownCopy, "the operator's own copy");
    ASSERT_TRUE(Edited().Save(path));
    EXPECT_EQ(ReadText(path), Edited().Text());
    EXPECT_EQ(ReadText(ownCopy), "the operator's own copy");
    // The operator's copy matches the pattern for temporaries, so the expected set holds exactly
    // that name. A second name would be a leftover of the save.
    EXPECT_EQ(test::TemporariesBeside(path), std::set<std::string>{"zerodida.Ini.tmp"});
}

// Moving a new file onto the link's own name would turn the link into a regular file and leave the
// target with the old settings. The save has to work on the target, so leftovers are looked for in
// the target's folder.
TEST_F(IniFileOnDisk, SymbolicLinkIsFollowed) {
    std::filesystem::create_directory(dir.Path() / "real");
    const std::string target = dir.File("real/settings.Ini");
    WriteText(target, oldText);
    std::filesystem::create_symlink(target, path);
    ASSERT_TRUE(Edited().Save(path));
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadText(target), Edited().Text());
    EXPECT_TRUE(test::TemporariesBeside(target).empty());
}

TEST_F(IniFileOnDisk, FailedSaveLeavesTheOldFileAsItWas) {
    WriteText(path, oldText);

    // No room for the name of the file the new text must go to first.
    const std::string longPath = dir.File(test::LongestFileName(".Ini"));
    WriteText(longPath, oldText);
    EXPECT_FALSE(Edited().Save(longPath));
    EXPECT_EQ(ReadText(longPath), oldText);

    // The disk fills while the new text is written: a file size limit stops
    // the write part way, as a full disk would.
    EXPECT_FALSE(test::WithFileSizeLimit(64, [&] { return Edited().Save(path); }));
    EXPECT_EQ(ReadText(path), oldText);
    EXPECT_FALSE(TempLeft());

    // The directory is gone.
    EXPECT_FALSE(Edited().Save(dir.File("gone/zerodida.Ini")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "gone"));
}

}  // namespace
}  // namespace zrk
