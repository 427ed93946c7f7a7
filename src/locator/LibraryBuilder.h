// SPDX-License-Identifier: GPL-3.0-or-later
// Building the call-sign library from station lists and ADIF logs. The
// parsers take whole texts and report what they skip, so that the zrklib
// tool stays a thin shell around them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zrk {

// A line or record of an input that was left out, and why.
struct InputProblem {
    std::size_t line;  // 1-based
    std::string message;
};

enum class InputFormat { List, Adif };

// ADIF when the name ends in ".adi" or ".adif" (any case), when the text
// starts with "<" or when it holds an "<EOH>"; a station list otherwise.
InputFormat DetectInputFormat(std::string_view fileName, std::string_view text);

class LibraryBuilder {
public:
    // What one input gave.
    struct ReadCounts {
        std::size_t taken = 0;
        // ADIF records without a GRIDSQUARE field: ordinary in a log and
        // left out without a report.
        std::size_t withoutGrid = 0;
    };

    // Files the call under its library key (upper case, normalised). An
    // empty locator files the call without one; otherwise the locator must
    // pass CheckLocator and is stored upper-cased. The last entry for a key
    // wins. Returns false, with the reason in *why, for an unusable call or
    // locator.
    bool Add(std::string_view call, std::string_view locator, std::string* why = nullptr);

    // A station list: one "CALL LOCATOR" per line, or a call alone for a
    // station without a locator; "#" starts a comment, blank lines are
    // allowed.
    ReadCounts ReadList(std::string_view text, std::vector<InputProblem>& problems);

    // An ADIF (.adi) log: the CALL and GRIDSQUARE fields of each record, the
    // first six characters of the grid square. A record whose grid square
    // has fewer than six characters is reported and left out.
    ReadCounts ReadAdif(std::string_view text, std::vector<InputProblem>& problems);

    std::size_t Size() const { return entries_.size(); }

    // The library file's contents: 28-byte records in ascending byte order
    // of the call.
    std::string LibraryBytes() const;

private:
    // Normalised call to locator (six characters, six blanks for none).
    // std::string orders like memcmp, which is the library's order.
    std::map<std::string, std::string> entries_;
};

// Writes the library so that readers see the old file or the new one, never
// a part: a temporary file beside it, flushed to disk, renamed over it.
// Throws std::system_error naming the step that failed.
void WriteLibraryFile(const std::string& path, std::string_view bytes);

}  // namespace zrk
