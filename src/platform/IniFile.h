// SPDX-License-Identifier: GPL-3.0-or-later
// An INI text file held in memory as its lines, edited key by key and
// written back in one piece.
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
// - When a key appears more than once in a section, or a section more than
//   once in the file, the first occurrence in file order wins, for reading and
//   for writing; the later ones are kept untouched.
//
// How it is written:
// - Writing a key changes only its own line: the first existing entry becomes
//   "key=value" with the key spelled as the writer gives it, keeping that
//   line's own line ending (a line that already holds the same key spelling
//   and value stays as it is). A new key goes after the last key of the first
//   section of that name, or right after its header when it has none, so that
//   comments and blank lines in front of the next section stay there. A new
//   section goes at the end of the file, after a blank line.
// - Every other line stays byte for byte as it was, with its own line ending;
//   added lines take the ending of the file's first line (a new file gets
//   "\n"). A file that does not end with a line break still does not.
// - Line breaks inside a value are written as blanks, so a value can never
//   add lines or sections.
// - Save writes the whole text to a new file beside the old one, flushes it
//   to the disk and renames it over the old one, so that the file on disk is
//   always either the old or the new text, also when the program dies or the
//   disk fills.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrk {

class IniFile {
public:
    // An empty document.
    IniFile() = default;

    // The document held in `path`. A file that does not exist gives an empty
    // document; nothing when it exists but cannot be read in full (no
    // permission, not a regular file, larger than kMaxFileBytes, a read error).
    static std::optional<IniFile> Read(const std::string& path);

    // The document for the given file text.
    static IniFile FromText(std::string_view text);

    // A file larger than this is not read as settings.
    static constexpr size_t kMaxFileBytes = 16u << 20;

    // A text read is cut to this many characters.
    static constexpr size_t kMaxTextLength = 255;

    // The whole (trimmed) value of the first matching key, or nothing.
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
    // permissions. False when any step fails; the old file is then unchanged
    // and no temporary file is left behind, except when only the last step,
    // making the rename durable, fails: the new text is then in place but
    // may not yet be safe from a power cut.
    bool Save(const std::string& path) const;

private:
    enum class LineKind { Other, Section, Key };
    struct Line {
        std::string text;  // without its line ending
        std::string eol;   // "\n", "\r\n", or empty for a last line without one
        LineKind kind = LineKind::Other;
        std::string name;   // section or key name, trimmed
        std::string value;  // key value, trimmed
    };

    static Line ParseLine(std::string text, std::string eol);
    // Index of the header line of the first section named `section`, or npos.
    size_t FindSection(std::string_view section) const;
    // Index of the first matching key line, or npos.
    size_t FindKey(std::string_view section, std::string_view key) const;
    void InsertLine(size_t at, std::string text);
    std::string NewLineText() const;

    std::vector<Line> lines_;
};

}  // namespace zrk
