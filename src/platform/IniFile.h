// SPDX-License-Identifier: GPL-3.0-or-later
// An INI text file held in memory as the text it was read from and the lines
// written since, edited key by key and written back in one piece.
//
// How a file is read:
// - A line whose first non-blank character is '[' and that holds a ']' opens a
//   section; its name is the text between the brackets with blanks around it
//   dropped. Text after the ']' is ignored.
// - A line whose first non-blank character is ';' or '#' is a comment.
// - Any other line holding '=' is a key: the name is the text before the first
//   '=', the value the text after it, both with blanks (spaces, tabs and
//   carriage returns) at their ends dropped; a carriage return inside a value
//   reads as a blank, as it is written. There are no quotes and no comments
//   after a value.
// - Lines before the first section, and lines that are none of the above, are
//   kept but never read.
// - Section and key names match without regard to the case of "a" to "z".
// - A section that appears more than once in the file reads as one: its
//   keys are looked for in all of its parts. When a key appears more than
//   once in a section (in one part or in several), the first occurrence in
//   file order wins, for reading and for writing; the later ones are kept
//   untouched.
// - A UTF-8 byte-order mark at the start of the file is skipped.
// - A value that is not well-formed UTF-8 is taken as Windows-1252 text, as
//   the old Windows program wrote it, and read as the same text in UTF-8.
//
// How it is written:
// - Writing a key changes only its own line: the first existing entry becomes
//   "key=value" with the key spelled as the writer gives it, keeping that
//   line's own line ending (a line that already holds the same key spelling
//   and value, as read, stays as it is, byte for byte). A new key goes after
//   the last key of the first part of that section, or right after its header
//   when it has none, so that comments and blank lines in front of the next
//   section stay there. A new section goes at the end of the file, after a
//   blank line.
// - Every other line stays byte for byte as it was, with its own line ending;
//   added lines take the ending of the file's first line (a new file gets
//   "\n"). A file that does not end with a line break still does not. A
//   byte-order mark stays in front of the text.
// - Line breaks inside a value are written as blanks, so a value can never
//   add lines or sections.
// - Save writes the whole text to a new file beside the old one, flushes it
//   to the disk and renames it over the old one, so that the file on disk is
//   always either the old or the new text, also when the program dies or the
//   disk fills. Where the file cannot be replaced (see WriteFileAtomically)
//   it is written over in place.
//
// The document keeps an index of its sections and of the keys of each
// section it has looked into, so that a read or a write of one key does not
// go through the whole file: reading a file, editing any number of keys and
// writing it back takes time in proportion to the size of the file and the
// keys written, and the text of the file is held once, as it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zrk {

class IniFile {
public:
    // An empty document.
    IniFile() = default;

    // The document held in `path`. A file that does not exist gives an empty
    // document; nothing when it exists but cannot be read in full (no
    // permission, not a regular file, larger than kMaxFileBytes, a read
    // error), and then `whyNot`, when given, says why.
    static std::optional<IniFile> Read(const std::string& path, std::string* whyNot = nullptr);

    // The document for the given file text.
    static IniFile FromText(std::string_view text);

    // A file larger than this is not read as settings, and not written.
    static constexpr size_t kMaxFileBytes = 16u << 20;

    // A text read is cut to at most this many characters.
    static constexpr size_t kMaxTextLength = 255;

    // The whole (trimmed) value of the first matching key, in UTF-8, or
    // nothing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // The value cut to kMaxTextLength characters (and then without blanks at
    // its end, as it would read after a save), or `fallback` when the key is
    // missing.
    std::string ReadString(std::string_view section, std::string_view key, const std::string& fallback) const;

    // Decimal, "$" and hexadecimal digits, or "0x"/"0X" and hexadecimal
    // digits, each with an optional sign; `fallback` when the key is missing
    // or its value is none of these (or beyond 64 bits).
    int64_t ReadInteger(std::string_view section, std::string_view key, int64_t fallback) const;

    // Read as an integer: any value other than 0 is true.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Decimal, with a minus sign for negative values.
    void WriteInteger(std::string_view section, std::string_view key, int64_t value);
    // "1" or "0".
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // The file text of the document.
    std::string Text() const;

    // Replaces the file at `path` by Text() in one step (see above), through
    // a temporary file "<name>.XXXXXX" made for this save alone. A symbolic
    // link at `path` is followed and its target replaced; the file keeps its
    // permissions. False when any step fails, with `whyNot`, when given,
    // saying which; the old file is then unchanged and no temporary file is
    // left behind, except when only the last step, making the rename
    // durable, fails: the new text is then in place but may not yet be safe
    // from a power cut. A text larger than kMaxFileBytes, which Read would
    // refuse, is not written at all.
    bool Save(const std::string& path, std::string* whyNot = nullptr) const;

private:
    // A line of the document: one of the file as read (by the offset of its
    // first byte in text_) or one written since (by its number in written_;
    // a line of the file that is written becomes a written line).
    struct LineRef {
        bool written = false;
        size_t at = 0;
    };
    // What the document does at an offset of the text as read: lines added
    // in front of it, and the line that starts there replaced.
    struct Patch {
        std::vector<size_t> added;
        size_t replacedLength = 0;
        std::optional<size_t> replacement;
    };
    // A section: where its lines are in the text as read, and where new keys
    // go: sections of the file put them at an offset of the text as read
    // (after the last key of the first part), added sections at the end of
    // their own lines. Its keys are indexed at the first look into it.
    struct SectionPlace {
        uint32_t id = 0;
        std::optional<size_t> addedAt;  // index in addedSections_
        size_t insertAt = 0;
        std::vector<std::pair<size_t, size_t>> parts;  // offsets of the lines after each header, to the next
        bool indexed = false;
    };
    // The section, its keys indexed; null when there is none.
    SectionPlace* IndexedSection(std::string_view section) const;
    // The document of this text, which it keeps.
    static IniFile Parsed(std::string text);
    std::string_view LineText(LineRef line) const;
    // The lines after the text as read: keys added at its very end, then the
    // added sections.
    std::vector<size_t> TailLines() const;
    // Whether the last line of the document holds more than blanks.
    bool EndsWithTextLine() const;
    // A new line with this text; its number in written_.
    size_t AddLine(std::string text);
    // Where a written key line is looked up in keys_: the section's number,
    // then the key name with "A" to "Z" in lower case.
    static std::string KeyIndexName(uint32_t section, std::string_view key);
    // The first line of the key in the section: a written one, or one of the
    // file as read.
    std::optional<LineRef> FindLine(uint32_t section, std::string_view key) const;

    // A key line of the file as read, in fileKeys_.
    struct FileKey {
        uint32_t offset = kNoFileKey;  // of the line in text_
        uint32_t hash = 0;
        uint32_t section = 0;
    };
    static constexpr uint32_t kNoFileKey = UINT32_MAX;
    static uint32_t KeyHash(uint32_t section, std::string_view key);
    // The slot of fileKeys_ that holds the key, or the empty one where it
    // would go.
    size_t FileKeySlot(uint32_t section, std::string_view key, uint32_t hash) const;
    // Makes room in fileKeys_ for `more` keys.
    void ReserveFileKeys(size_t more) const;
    // Adds a key line of the file as read, unless the key has one already.
    void AddFileKey(uint32_t section, std::string_view key, size_t offset) const;

    std::string text_;      // the file as read, byte for byte
    size_t bodyStart_ = 0;  // after a byte-order mark
    std::string newline_ = "\n";
    std::vector<std::string> written_;  // the text of each line written, by number
    std::map<size_t, Patch> patches_;
    std::vector<std::vector<size_t>> addedSections_;  // the lines of each: a blank line, the header, keys
    // By section name with "A" to "Z" in lower case. Reading fills in the
    // keys of a section when it first looks into it, so that reading a large
    // file costs little more than finding its section headers (and the
    // document is not to be read from two threads at once).
    mutable std::unordered_map<std::string, SectionPlace> sections_;
    // By KeyIndexName: the keys whose first line has been written.
    std::unordered_map<std::string, LineRef> keys_;
    // The first line of each key of the file as read, by section and name:
    // open addressing in a table whose size is a power of two, at most three
    // quarters full, twelve bytes a key. (Read takes at most 16 MiB, so the
    // offsets fit; keys of a text beyond 4 GiB are not indexed.)
    mutable std::vector<FileKey> fileKeys_;
    mutable size_t fileKeyCount_ = 0;
};

}  // namespace zrk
