// SPDX-License-Identifier: GPL-3.0-or-later
// What every library built from any input must hold: problems point at
// lines of the input, the records are sorted and distinct, and a lookup in
// the written library finds what was filed.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "locator/CallBook.h"
#include "locator/LibraryBuilder.h"

namespace zrk::fuzz {

inline void CheckLibrary(const LibraryBuilder& builder, const LibraryBuilder::ReadCounts& counts,
                         const std::vector<InputProblem>& problems, std::string_view input) {
    const size_t lines = static_cast<size_t>(std::count(input.begin(), input.end(), '\n')) + 1;
    for (const InputProblem& p : problems) {
        Require(p.line >= 1 && p.line <= lines, "a problem names a line of the input");
        Require(!p.message.empty(), "a problem says what it is");
        for (char ch : p.message)
            Require(static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F,
                    "a problem is printable");
    }
    Require(builder.Size() <= counts.taken, "every entry comes from a line that was taken");

    const std::string bytes = builder.LibraryBytes();
    Require(bytes.size() == builder.Size() * kLibraryRecordSize, "one record per entry");
    const size_t records = builder.Size();
    for (size_t i = 1; i < records; ++i)
        Require(bytes.compare((i - 1) * kLibraryRecordSize + kOffsetCall, kCallChars, bytes,
                              i * kLibraryRecordSize + kOffsetCall, kCallChars) < 0,
                "records in ascending order, each call once");

    // A few records, spread over the library, are looked up by their call.
    const MemoryFile file(bytes);
    const size_t step = std::max<size_t>(1, records / 8);
    for (size_t i = 0; i < records; i += step) {
        const std::string record = bytes.substr(i * kLibraryRecordSize, kLibraryRecordSize);
        const std::string call = record.substr(kOffsetCall, kCallChars);
        const std::string locator = record.substr(kOffsetLocator, kLocatorChars);
        const std::string expected = locator[0] == ' ' ? std::string(kNoLocator) : locator;
        Require(LookupCall(call, file.Path()) == expected, "a filed call is found with its locator");
    }
}

}  // namespace zrk::fuzz
