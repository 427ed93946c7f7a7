// SPDX-License-Identifier: GPL-3.0-or-later
// The INI reader and writer on any text. Reading never fails; a document
// that is not written to gives back the file byte for byte; a value written
// to a key reads back as written (line breaks as blanks, blanks at its ends
// dropped; a value that is not UTF-8 as its Windows-1252 text in UTF-8) and
// changes no other key, also after the text is read again.
#include <array>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace {

using zrk::IniFile;

struct Key {
    const char* section;
    const char* key;
};
constexpr std::array<Key, 6> kWatched{{{"General", "Init"},
                                       {"General", "InputPort"},
                                       {"User", "Locator"},
                                       {"Rotor1", "Smooth"},
                                       {"Rotor2", "Name"},
                                       {"rotor1", "name"}}};

std::string Cleaned(std::string_view value) {
    std::string clean(value);
    for (char& ch : clean)
        if (ch == '\r' || ch == '\n') ch = ' ';
    const size_t begin = clean.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    const size_t end = clean.find_last_not_of(" \t");
    return clean.substr(begin, end - begin + 1);
}

size_t LineBreaks(std::string_view text) {
    size_t n = 0;
    for (char ch : text) n += ch == '\n';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zrk::fuzz::Require;
    // File text, a zero byte, then a value to write.
    const auto [text, value] = zrk::fuzz::SplitAt(zrk::fuzz::AsText(data, size), '\0');

    IniFile ini = IniFile::FromText(text);
    Require(ini.Text() == text, "an untouched document keeps every byte");
    std::array<std::optional<std::string>, kWatched.size()> before;
    for (size_t i = 0; i < kWatched.size(); ++i) {
        before[i] = ini.Find(kWatched[i].section, kWatched[i].key);
        const std::string read = ini.ReadString(kWatched[i].section, kWatched[i].key, "?");
        Require(zrk::FirstCharacters(read, IniFile::kMaxTextLength).size() == read.size(), "a text read is cut");
        (void)ini.ReadInteger(kWatched[i].section, kWatched[i].key, -7);
        (void)ini.ReadBool(kWatched[i].section, kWatched[i].key, true);
    }

    // Read back as UTF-8, as any value is.
    std::string expected = Cleaned(value);
    if (!zrk::IsUtf8(expected)) expected = zrk::Windows1252ToUtf8(expected);
    ini.WriteString("Rotor1", "Name", value);
    ini.WriteInteger("General", "NetworkPort", static_cast<int64_t>(size) - 1000);
    const std::string written = ini.Text();
    // Each write adds at most a blank line, a section header and its key line.
    Require(LineBreaks(written) <= LineBreaks(text) + 6, "two writes add at most six lines");

    const IniFile& edited = ini;
    const IniFile again = IniFile::FromText(written);
    for (const IniFile* doc : {&edited, &again}) {
        Require(doc->Find("Rotor1", "Name") == expected, "the written value reads back");
        Require(doc->ReadInteger("General", "NetworkPort", 0) == static_cast<int64_t>(size) - 1000,
                "the written number reads back");
        for (size_t i = 0; i < kWatched.size(); ++i) {
            if (std::string_view(kWatched[i].key) == "name") continue;  // the key written, spelled otherwise
            Require(doc->Find(kWatched[i].section, kWatched[i].key) == before[i], "other keys stay as they were");
        }
    }
    return 0;
}
