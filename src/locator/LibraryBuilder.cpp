// SPDX-License-Identifier: GPL-3.0-or-later
#include "locator/LibraryBuilder.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "locator/CallBook.h"
#include "locator/Locator.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace zrk {
namespace {

// Turns a plain list or an ADIF log into the bytes of the call-sign library and writes them to
// disk. DetectInputFormat chooses the reader, and both readers pass each entry to Add, which
// checks and normalises it and files it in entries_. LibraryBytes then lays the entries out as
// fixed-size records. Bad input does not stop the run: it is noted in problems with its line
// number, and reading goes on wherever a place to resume is known.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kShownLength = 24;

// The bound is written as a sum because text.size() - what.size() would wrap round when the text
// is the shorter one.
std::size_t FindIgnoringCase(std::string_view text, std::string_view what, std::size_t from = 0) {
    for (std::size_t i = from; i + what.size() <= text.size(); ++i)
        if (EqualsNoCase(text.substr(i, what.size()), what)) return i;
    return std::string_view::npos;
}

std::string_view SkipByteOrderMark(std::string_view text) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    return text;
}

// A value from the input as it may appear in a message: quoted, control
// and non-ASCII bytes as "?", long values cut.
std::string Shown(std::string_view value) {
    std::string shown = "\"";
    // The cut counts bytes, not characters, so a two-byte UTF-8 letter shows as two question
    // marks.
    for (std::size_t i = 0; i < value.size() && i < kShownLength; ++i) {
        const auto ch = static_cast<unsigned char>(value[i]);
        shown += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
    }
    if (value.size() > kShownLength) shown += "...";
    return shown + "\"";
}

// Turns byte offsets into 1-based line numbers, for offsets that only grow.
class LineCounter {
public:
    explicit LineCounter(std::string_view text) : text_(text) {}
    std::size_t LineAt(std::size_t offset) {
        offset = std::min(offset, text_.size());
        line_ += static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted_),
                                                     text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        counted_ = std::max(counted_, offset);
        return line_;
    }

private:
    std::string_view text_;
    std::size_t counted_ = 0;
    std::size_t line_ = 1;
};

struct AdifField {
    // A view into the text being read, so it is valid no longer than that text.
    std::string_view data;
    std::size_t line;
};

struct AdifRecord {
    std::optional<AdifField> call;
    std::optional<AdifField> grid;
    std::size_t firstLine = 0;
    // Set once a problem has been reported for the record; it stays set until <eor> or <eoh>
    // clears the record, so that one fault gives one message.
    bool damaged = false;
    bool empty = true;

    void Clear() { *this = AdifRecord{}; }
};

std::optional<std::size_t> ParseLength(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::size_t value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto digit = static_cast<std::size_t>(ch - '0');
        // Tests before multiplying, so that the value cannot wrap. If the maximum were 255, then
        // after 25 a digit 5 passes, as 25 is not above (255 - 5) / 10 = 25, while a 6 is refused,
        // as 25 is above 24.
        if (value > (SIZE_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

// The file name's ending outranks the content. Empty text under another name counts as a list.
InputFormat DetectInputFormat(std::string_view fileName, std::string_view text) {
    const auto endsWith = [fileName](std::string_view ending) {
        return fileName.size() >= ending.size() &&
               EqualsNoCase(fileName.substr(fileName.size() - ending.size()), ending);
    };
    if (endsWith(".adi") || endsWith(".adif")) return InputFormat::Adif;
    const std::string_view body = Trim(SkipByteOrderMark(text));
    if (!body.empty() && body.front() == '<') return InputFormat::Adif;
    return FindIgnoringCase(text, "<eoh>") != std::string_view::npos ? InputFormat::Adif : InputFormat::List;
}

bool LibraryBuilder::Add(std::string_view call, std::string_view locator, std::string* why) {
    const auto refuse = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    if (call.empty()) return refuse("empty call sign");
    for (char ch : call) {
        const auto code = static_cast<unsigned char>(ch);
        if (code <= 0x20 || code >= 0x7F) return refuse("call sign " + Shown(call) + " holds a character that is not printable ASCII");
    }
    std::string key = NormalizeCall(UpperCase(call));
    if (key.find_first_not_of(' ') == std::string::npos)
        return refuse("call sign " + Shown(call) + " is empty without its prefix and suffix");

    // Six blanks stand for a call without a locator; LookupCall takes a blank first character as
    // none.
    std::string stored(kLocatorChars, ' ');
    if (!locator.empty()) {
        if (CheckLocator(locator) != 0) return refuse("locator " + Shown(locator) + " is not a six-character locator");
        stored = UpperCase(locator);
    }
    // A call filed twice keeps its last entry, even when that one has no locator and the earlier
    // one had.
    entries_[std::move(key)] = std::move(stored);
    return true;
}

LibraryBuilder::ReadCounts LibraryBuilder::ReadList(std::string_view text, std::vector<InputProblem>& problems) {
    ReadCounts counts;
    text = SkipByteOrderMark(text);
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        // Counted before any line is skipped, so that blank and comment lines keep the numbers in
        // step with the file.
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        line = line.substr(0, line.find('#'));
        std::vector<std::string_view> words;
        for (std::size_t i = 0; i < line.size();) {
            while (i < line.size() && IsWhiteSpace(line[i])) ++i;
            const std::size_t start = i;
            while (i < line.size() && !IsWhiteSpace(line[i])) ++i;
            if (i > start) words.push_back(line.substr(start, i - start));
        }
        if (words.empty()) continue;
        if (words.size() > 2) {
            problems.push_back({lineNumber, "expected a call sign and a locator, found " +
                                                std::to_string(words.size()) + " words; line skipped"});
            continue;
        }
        std::string why;
        // A single word is a call without a locator and counts as taken. Repeated calls are
        // counted each time, so taken can exceed the number of records written.
        if (Add(words[0], words.size() == 2 ? words[1] : std::string_view{}, &why)) ++counts.taken;
        else problems.push_back({lineNumber, why + "; line skipped"});
    }
    return counts;
}

LibraryBuilder::ReadCounts LibraryBuilder::ReadAdif(std::string_view text, std::vector<InputProblem>& problems) {
    ReadCounts counts;
    LineCounter lines(text);
    std::size_t pos = 0;

    // A header is free text up to <EOH>; a file that starts with "<" has none.
    {
        const std::string_view afterMark = SkipByteOrderMark(text);
        const std::size_t first = afterMark.find_first_not_of(kWhiteSpace);
        // Decides whether an <EOH> is required. Empty or blank text has no first character, so it
        // counts as a header without an end.
        const bool headerless = first != std::string_view::npos && afterMark[first] == '<';
        if (!headerless) {
            const std::size_t eoh = FindIgnoringCase(text, "<eoh>");
            if (eoh == std::string_view::npos) {
                problems.push_back({1, "ADIF header without <EOH>; file skipped"});
                return counts;
            }
            // Five is the length of "<eoh>", so reading starts just behind the tag.
            pos = eoh + 5;
        }
    }

    AdifRecord record;
    const auto finish = [&](std::size_t eorLine) {
        if (record.damaged) return;
        if (!record.call || Trim(record.call->data).empty()) {
            problems.push_back({record.empty ? eorLine : record.firstLine, "record without CALL; skipped"});
            return;
        }
        const std::string_view call = Trim(record.call->data);
        const std::string_view grid = record.grid ? Trim(record.grid->data) : std::string_view{};
        // A contact logged without a grid square is ordinary, so it is counted and not reported as
        // a problem.
        if (grid.empty()) {
            ++counts.withoutGrid;
            return;
        }
        if (grid.size() < kLocatorChars) {
            problems.push_back({record.grid->line, "grid square " + Shown(grid) +
                                                       " has fewer than six characters; record skipped"});
            return;
        }
        std::string why;
        // Longer grid squares are cut to the six characters a record holds: "JN79ABCD" is filed as
        // "JN79AB".
        if (Add(call, grid.substr(0, kLocatorChars), &why)) ++counts.taken;
        else problems.push_back({record.grid->line, why + "; record skipped"});
    };

    while (true) {
        const std::size_t open = text.find('<', pos);
        if (open == std::string_view::npos) break;
        const std::size_t line = lines.LineAt(open);
        const std::size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos) {
            problems.push_back({line, "tag without \">\"; rest of file skipped"});
            record.damaged = true;
            break;
        }
        const std::string_view inner = text.substr(open + 1, close - open - 1);
        if (const std::size_t nested = inner.find('<'); nested != std::string_view::npos) {
            problems.push_back({line, "malformed tag " + Shown(inner.substr(0, nested)) + "; record skipped"});
            record.damaged = true;
            // Resumes at the inner "<", so that a tag behind a broken one still counts. In
            // "<call<eor>" nested is 4 and pos becomes 5, the start of <eor>, which ends the
            // damaged record there and spares the next.
            pos = open + 1 + nested;
            continue;
        }

        const std::size_t colon = inner.find(':');
        const std::string_view name = inner.substr(0, colon);
        if (colon == std::string_view::npos) {
            if (EqualsNoCase(name, "eor")) {
                finish(line);
                record.Clear();
            } else if (EqualsNoCase(name, "eoh")) {
                // Fields before it belonged to a header.
                record.Clear();
            }
            pos = close + 1;
            continue;
        }

        // An optional type may follow the length: "call:6:S" has colons at 4 and 6, so 6 - 4 - 1 =
        // 1 character, "6", is taken. With no second colon, npos makes the count huge and substr
        // stops at the end of the tag.
        const std::string_view lengthText = inner.substr(colon + 1, inner.find(':', colon + 1) - colon - 1);
        const std::optional<std::size_t> length = ParseLength(lengthText);
        if (name.empty() || !length) {
            problems.push_back({line, "malformed tag " + Shown(inner) + "; record skipped"});
            record.damaged = true;
            // With no usable length the data cannot be jumped over, so the search goes on right
            // behind the tag.
            pos = close + 1;
            continue;
        }
        // Compared with what is left of the text, because adding a huge length to close + 1 could
        // wrap round.
        if (*length > text.size() - (close + 1)) {
            problems.push_back({line, "field " + Shown(name) + " runs past the end of the file; record skipped"});
            record.damaged = true;
            break;
        }
        const std::string_view data = text.substr(close + 1, *length);
        // Jumps over the data by its length, so that a "<" inside a field's value is not taken for
        // a tag.
        pos = close + 1 + *length;
        if (record.empty) {
            record.empty = false;
            record.firstLine = line;
        }
        // The last field of a name wins within a record. Fields of other names are passed over,
        // though they still mark the record as begun.
        if (EqualsNoCase(name, "call")) record.call = AdifField{data, line};
        else if (EqualsNoCase(name, "gridsquare")) record.grid = AdifField{data, line};
    }
    if (!record.empty && !record.damaged)
        problems.push_back({record.firstLine, "last record has no <EOR>; skipped"});
    return counts;
}

// Nothing is sorted here: LookupCall bisects the file, so entries_ must yield its calls in
// ascending order of unsigned bytes.
std::string LibraryBuilder::LibraryBytes() const {
    std::string bytes;
    bytes.reserve(entries_.size() * kLibraryRecordSize);
    for (const auto& [call, locator] : entries_) {
        std::string record(kLibraryRecordSize, '\0');
        record[kOffsetCallLength] = static_cast<char>(kCallChars);
        // The call must be exactly seven characters and the locator six. With another length,
        // replace would change the record's size and shift all records after it.
        record.replace(kOffsetCall, kCallChars, call);
        record[kOffsetLocatorLength] = static_cast<char>(kLocatorChars);
        record.replace(kOffsetLocator, kLocatorChars, locator);
        bytes += record;
    }
    return bytes;
}

// Returns normally on success alone; a failure is thrown with the system's error number and the
// step that failed.
void WriteLibraryFile(const std::string& path, std::string_view bytes) {
    // A library is made anew for everyone to read, whatever was there before.
    if (const auto failure = WriteFileAtomically(path, bytes, AtomicWriteMode::ReplacePath))
        throw std::system_error(failure->error, std::generic_category(), failure->step);
}

}  // namespace zrk
