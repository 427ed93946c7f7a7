// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Files.h"
#include "platform/NumberGrammars.h"
#include "platform/Text.h"

namespace zrk {
namespace {

// A carriage return counts as a blank: the last line of a file cut short
// after its CR would otherwise read differently once a line follows it.
constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Turns a "0x" prefix into the "$" form before ParseTypedNumber sees it, with the sign kept in
// front: "-0x1F" is passed on as "-$1F".
std::optional<int64_t> ParseIniInteger(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (text.size() >= i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        std::string typed(text.substr(0, i));
        typed += '$';
        typed += text.substr(i + 2);
        return ParseTypedNumber(typed);
    }
    return ParseTypedNumber(text);
}

enum class LineKind { Other, Section, Key };

// Both views point into the text given to Parse, so they are good only while that text stays in
// place unchanged.
struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
};

// The first '=' splits a key line, so "a = b=c" gives the name "a" and the value "b=c". A line
// such as "[a=1", with no ']', falls through to the key test and becomes a key named "[a".
ParsedLine Parse(std::string_view text) {
    ParsedLine line;
    const std::string_view trimmed = Trim(text, kBlanks);
    if (!trimmed.empty() && trimmed.front() == '[' && trimmed.find(']') != std::string_view::npos) {
        // For "[ab]" the ']' is at 3, so the name is the 2 characters from offset 1.
        line.kind = LineKind::Section;
        line.name = Trim(trimmed.substr(1, trimmed.find(']') - 1), kBlanks);
    } else if (!trimmed.empty() && trimmed.front() != ';' && trimmed.front() != '#') {
        const size_t equals = trimmed.find('=');
        if (equals != std::string_view::npos) {
            line.kind = LineKind::Key;
            line.name = Trim(trimmed.substr(0, equals), kBlanks);
            line.value = Trim(trimmed.substr(equals + 1), kBlanks);
        }
    }
    return line;
}

// A key's value as the program reads it.
std::string ValueRead(std::string_view raw) {
    std::string value(raw);
    // Read as the writer writes them, so that a save changes no value.
    for (char& ch : value)
        if (ch == '\r') ch = ' ';
    if (!IsUtf8(value)) return Windows1252ToUtf8(value);
    return value;
}

// Where the line that starts at `start` ends: its text, and the line break.
struct LineEnd {
    size_t text;  // offset just after the text
    size_t next;  // offset of the next line
};

// For "abc\r\n" at offset 0 the result is {3, 5}. A last line without a break gives two equal
// offsets, which is how Parsed tells that there is no line break to learn from.
LineEnd EndOfLine(std::string_view text, size_t start) {
    const size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) return {text.size(), text.size()};
    size_t end = newline;
    if (end > start && text[end - 1] == '\r') --end;
    return {end, newline + 1};
}

}  // namespace

std::optional<IniFile> IniFile::Read(const std::string& path, std::string* whyNot) {
    FileReadError error;
    std::optional<std::string> text = ReadSmallFile(path, kMaxFileBytes, &error);
    if (text) return Parsed(std::move(*text));
    if (error.error == ENOENT) return IniFile();
    if (whyNot) *whyNot = std::move(error.why);
    return std::nullopt;
}

IniFile IniFile::FromText(std::string_view text) { return Parsed(std::string(text)); }

// Finds the section headers in one pass and notes, for each section, the ranges of text that
// belong to it. Places are kept as offsets rather than pointers, so they stay right when the
// document and its text are moved.
IniFile IniFile::Parsed(std::string text) {
    IniFile ini;
    ini.text_ = std::move(text);
    if (ini.text_.starts_with(kByteOrderMark)) ini.bodyStart_ = kByteOrderMark.size();
    const std::string_view all = ini.text_;
    bool lineBreakSeen = false;
    SectionPlace* section = nullptr;  // the section of the lines that follow
    for (size_t pos = ini.bodyStart_; pos < all.size();) {
        const LineEnd end = EndOfLine(all, pos);
        // Only the first line break found sets the ending for added lines; a file without one
        // keeps the default "\n".
        if (!lineBreakSeen && end.next > end.text) {
            ini.newline_ = all.substr(end.text, end.next - end.text);
            lineBreakSeen = true;
        }
        const std::string_view line = all.substr(pos, end.text - pos);
        // Only headers are looked at now; keys when their section is read.
        const size_t first = line.find_first_not_of(kBlanks);
        if (first != std::string_view::npos && line[first] == '[') {
            const ParsedLine header = Parse(line);
            if (header.kind == LineKind::Section) {
                // The previous part ends where this header starts. The pointer is still good after
                // other sections were inserted, since an unordered_map does not move its elements.
                if (section) section->parts.back().second = pos;
                const auto [place, added] = ini.sections_.try_emplace(LowerCase(header.name));
                if (added) {
                    // Numbers run 0, 1, 2 in order of first appearance; a repeated header keeps
                    // the number its section has.
                    place->second.id = static_cast<uint32_t>(ini.sections_.size() - 1);
                    place->second.insertAt = end.next;
                }
                section = &place->second;
                // The part runs to the end of the text until a later header cuts it short.
                section->parts.emplace_back(end.next, all.size());
            }
        }
        pos = end.next;
    }
    return ini;
}

// Looks through the section's lines once, on the first call for it, and later calls return at the
// indexed test. FindLine relies on this having run: a section not yet indexed would seem to have
// no keys.
IniFile::SectionPlace* IniFile::IndexedSection(std::string_view section) const {
    const auto found = sections_.find(LowerCase(section));
    if (found == sections_.end()) return nullptr;
    SectionPlace& place = found->second;
    if (place.indexed) return &place;
    const std::string_view all = text_;
    // Room for a key on every line, made once.
    size_t lines = 0;
    for (const auto& [begin, end] : place.parts) {
        const std::string_view part = all.substr(begin, end - begin);
        // One more than the line breaks, for a last line that has none.
        lines += static_cast<size_t>(std::count(part.begin(), part.end(), '\n')) + 1;
    }
    ReserveFileKeys(lines);
    // Parts are visited in file order, and AddFileKey keeps the first line it gets for a key, so
    // the first occurrence wins.
    for (size_t part = 0; part < place.parts.size(); ++part) {
        for (size_t pos = place.parts[part].first; pos < place.parts[part].second;) {
            const LineEnd end = EndOfLine(all, pos);
            const ParsedLine line = Parse(all.substr(pos, end.text - pos));
            if (line.kind == LineKind::Key) {
                AddFileKey(place.id, line.name, pos);
                // Each key line moves the place for new keys to just after itself, so it ends up
                // behind the last key of the first part.
                if (part == 0) place.insertAt = end.next;
            }
            pos = end.next;
        }
    }
    place.indexed = true;
    return &place;
}

// The section number goes in as its raw bytes, which have a fixed length, so equal strings mean
// the same section and the same key.
std::string IniFile::KeyIndexName(uint32_t section, std::string_view key) {
    std::string name(reinterpret_cast<const char*>(&section), sizeof section);
    name += LowerCase(key);
    return name;
}

// Letter case is folded here, so that "Port" and "PORT" start their search at the same slot. The
// section number goes into the starting value, which sets equal key names of different sections
// apart.
uint32_t IniFile::KeyHash(uint32_t section, std::string_view key) {
    uint32_t hash = 2166136261u ^ section;
    for (const char ch : key) {
        const char lower = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
        hash = (hash ^ static_cast<unsigned char>(lower)) * 16777619u;
    }
    // Mixed, so that names that differ in one place spread over the table.
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    hash *= 0xC2B2AE35u;
    hash ^= hash >> 16;
    return hash;
}

// Probes slot after slot from the hash, wrapping at the end of the table. It ends because
// ReserveFileKeys keeps at least a quarter of the slots empty, and it must not be called on a
// table of size 0.
size_t IniFile::FileKeySlot(uint32_t section, std::string_view key, uint32_t hash) const {
    const size_t mask = fileKeys_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const FileKey& entry = fileKeys_[slot];
        if (entry.offset == kNoFileKey) return slot;
        // The table holds no names. The stored hash and section rule out nearly all other entries
        // before the line itself is parsed again from the text.
        if (entry.hash == hash && entry.section == section &&
            EqualsNoCase(Parse(LineText({false, entry.offset})).name, key))
            return slot;
    }
}

// With 16 slots, 12 keys still fit (48 is not above 48), while 13 double the table to 32.
void IniFile::ReserveFileKeys(size_t more) const {
    const size_t needed = fileKeyCount_ + more;
    size_t size = std::max<size_t>(16, fileKeys_.size());
    while (needed * 4 > size * 3) size *= 2;
    if (size != fileKeys_.size()) {
        std::vector<FileKey> old(size);
        // After the swap, old holds the former entries and fileKeys_ the new, empty table.
        old.swap(fileKeys_);
        const size_t mask = fileKeys_.size() - 1;
        for (const FileKey& entry : old) {
            if (entry.offset == kNoFileKey) continue;
            size_t slot = entry.hash & mask;
            while (fileKeys_[slot].offset != kNoFileKey) slot = (slot + 1) & mask;
            // The entries are distinct keys already, so the first empty slot will do without
            // comparing names.
            fileKeys_[slot] = entry;
        }
    }
}

void IniFile::AddFileKey(uint32_t section, std::string_view key, size_t offset) const {
    // The highest value marks an empty slot and cannot also be an offset.
    if (offset >= kNoFileKey) return;
    ReserveFileKeys(1);
    const uint32_t hash = KeyHash(section, key);
    FileKey& entry = fileKeys_[FileKeySlot(section, key, hash)];
    if (entry.offset != kNoFileKey) return;  // the first line of the key stays
    entry = {static_cast<uint32_t>(offset), hash, section};
    ++fileKeyCount_;
}

// Written lines are asked first: once a key of the file is rewritten, fileKeys_ still leads to its
// old line.
std::optional<IniFile::LineRef> IniFile::FindLine(uint32_t section, std::string_view key) const {
    if (const auto written = keys_.find(KeyIndexName(section, key)); written != keys_.end()) return written->second;
    // A document with no key indexed from its file may have no table, and FileKeySlot needs one.
    if (fileKeys_.empty()) return std::nullopt;
    const FileKey& entry = fileKeys_[FileKeySlot(section, key, KeyHash(section, key))];
    if (entry.offset == kNoFileKey) return std::nullopt;
    return LineRef{false, entry.offset};
}

// The view points into text_ or written_; AddLine or a rewrite of that line can make it stale.
std::string_view IniFile::LineText(LineRef line) const {
    if (line.written) return written_[line.at];
    return std::string_view(text_).substr(line.at, EndOfLine(text_, line.at).text - line.at);
}

size_t IniFile::AddLine(std::string text) {
    written_.push_back(std::move(text));
    return written_.size() - 1;
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
    const SectionPlace* place = IndexedSection(section);
    if (!place) return std::nullopt;
    const std::optional<LineRef> line = FindLine(place->id, key);
    if (!line) return std::nullopt;
    return ValueRead(Parse(LineText(*line)).value);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, const std::string& fallback) const {
    std::optional<std::string> value = Find(section, key);
    if (!value) return fallback;
    // As written and read again, a value has no blanks at its end.
    const std::string_view cut = FirstCharacters(*value, kMaxTextLength);
    if (cut.size() < value->size()) return std::string(TrimEnd(cut, kBlanks));
    return *value;
}

int64_t IniFile::ReadInteger(std::string_view section, std::string_view key, int64_t fallback) const {
    const std::optional<std::string> value = Find(section, key);
    if (!value) return fallback;
    // A value that is no number, such as "abc", gives the fallback just as a missing key does.
    return ParseIniInteger(*value).value_or(fallback);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    // The words "true" and "yes" are not numbers, so they give the fallback too.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

// A patch at the offset text_.size() holds keys added to the file's last section. They have to
// come before the added sections, or they would be read as keys of one of those.
std::vector<size_t> IniFile::TailLines() const {
    std::vector<size_t> lines;
    if (const auto atEnd = patches_.find(text_.size()); atEnd != patches_.end()) lines = atEnd->second.added;
    for (const std::vector<size_t>& section : addedSections_) lines.insert(lines.end(), section.begin(), section.end());
    return lines;
}

// Tells WriteString whether a new section needs a blank line in front. Added lines decide if there
// are any, otherwise the last line of the file, in its rewritten form if it has one.
bool IniFile::EndsWithTextLine() const {
    const std::vector<size_t> tail = TailLines();
    if (!tail.empty()) return !Trim(written_[tail.back()], kBlanks).empty();
    size_t end = text_.size();
    // Leaves out the final break: "a=1\n" ends with the line "a=1", but "a=1\n\n" ends with an
    // empty line, so no further blank line is needed.
    if (end > bodyStart_ && text_[end - 1] == '\n') --end;
    size_t start = bodyStart_;
    if (end > bodyStart_) {
        const size_t newline = text_.rfind('\n', end - 1);
        if (newline != std::string::npos && newline >= bodyStart_) start = newline + 1;
    }
    if (const auto patch = patches_.find(start); patch != patches_.end() && patch->second.replacement)
        return !Trim(written_[*patch->second.replacement], kBlanks).empty();
    return !Trim(std::string_view(text_).substr(start, end - start), kBlanks).empty();
}

// Adds a section, adds a key, leaves an equal line alone or rewrites the key's first line. text_
// itself is not touched: changes go to written_ and are tied to offsets through patches_ or to an
// added section through addedSections_.
void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string clean(value);
    for (char& ch : clean)
        if (ch == '\r' || ch == '\n') ch = ' ';
    std::string text(key);
    text += '=';
    text += clean;

    SectionPlace* place = IndexedSection(section);
    if (!place) {
        std::vector<size_t> lines;
        if (EndsWithTextLine()) lines.push_back(AddLine(""));
        lines.push_back(AddLine("[" + std::string(section) + "]"));
        const size_t keyLine = AddLine(std::move(text));
        lines.push_back(keyLine);
        SectionPlace added;
        // Taken before the emplace below, so it is the next unused number: with sections 0 and 1
        // present the new one gets 2.
        added.id = static_cast<uint32_t>(sections_.size());
        added.addedAt = addedSections_.size();
        added.indexed = true;
        addedSections_.push_back(std::move(lines));
        sections_.emplace(LowerCase(section), added);
        keys_.emplace(KeyIndexName(added.id, key), LineRef{true, keyLine});
        return;
    }

    const std::optional<LineRef> existing = FindLine(place->id, key);
    if (!existing) {
        const size_t line = AddLine(std::move(text));
        // Several keys added at one place keep the order in which they were written.
        if (place->addedAt) addedSections_[*place->addedAt].push_back(line);
        else patches_[place->insertAt].added.push_back(line);
        keys_.emplace(KeyIndexName(place->id, key), LineRef{true, line});
        return;
    }
    const ParsedLine old = Parse(LineText(*existing));
    // The name is compared with its case, so another spelling rewrites the line. The old value was
    // trimmed, so a new value with blanks at its ends does not match and is written again.
    if (old.name == key && ValueRead(old.value) == clean) return;
    if (existing->written) {
        // The line keeps its number, so the references to it in keys_, patches_ and addedSections_
        // stay right.
        written_[existing->at] = std::move(text);
        return;
    }
    // The line's own line break stays; the written line now stands for it.
    Patch& patch = patches_[existing->at];
    patch.replacedLength = EndOfLine(text_, existing->at).text - existing->at;
    patch.replacement = AddLine(std::move(text));
    // From here on FindLine returns the written line, and a further write takes the branch above.
    keys_.emplace(KeyIndexName(place->id, key), LineRef{true, *patch.replacement});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

// Walks the patches in offset order and copies the untouched text between them. With "[a]\nx=1\n",
// writing x=2 and then y=3 leaves a replacement of 3 bytes at offset 4 and an added line at 8. The
// loop yields "[a]\nx=2", the rest of the text supplies the old line break, and the tail adds
// "y=3\n".
std::string IniFile::Text() const {
    std::string text;
    size_t written = 0;
    for (const std::string& line : written_) written += line.size() + newline_.size();
    text.reserve(text_.size() + written);
    size_t pos = 0;
    for (const auto& [offset, patch] : patches_) {
        // Lines added at the very end come from TailLines instead, since they may need a line
        // break in front.
        if (offset >= text_.size()) break;
        text.append(text_, pos, offset - pos);
        for (const size_t line : patch.added) {
            text += written_[line];
            text += newline_;
        }
        pos = offset;
        if (patch.replacement) {
            text += written_[*patch.replacement];
            pos += patch.replacedLength;
        }
    }
    text.append(text_, pos);
    // After a last line without a line break, the lines added at the end
    // come each after a break, and the file still ends without one.
    const bool breakFirst = text_.size() > bodyStart_ && text_.back() != '\n';
    // "x=1" without a final break becomes "x=1\ny=2", while an empty document gets lines that each
    // end with a break.
    for (const size_t line : TailLines()) {
        if (breakFirst) text += newline_;
        text += written_[line];
        if (!breakFirst) text += newline_;
    }
    return text;
}

bool IniFile::Save(const std::string& path, std::string* whyNot) const {
    // The document keeps its changes after a save, so a failed one can be repeated with the same
    // text.
    const std::string text = Text();
    if (text.size() > kMaxFileBytes) {
        if (whyNot) *whyNot = "the settings would be larger than 16 MiB, too large to be read again";
        return false;
    }
    const std::optional<FileWriteError> failure = WriteFileAtomically(path, text, AtomicWriteMode::UpdateFile);
    if (failure && whyNot) *whyNot = failure->step + ": " + std::strerror(failure->error);
    return !failure;
}

}  // namespace zrk
