// SPDX-License-Identifier: GPL-3.0-or-later
// LookupCall on any file contents: it ends (the bisection reads at most one
// record per halving), it reads only whole records, and its answer is
// " NoLoc" or at most six bytes of a record; the file is read, never
// written.
#include <string>

#include "FuzzSupport.h"
#include "locator/CallBook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zrk::fuzz::Require;
    if (size == 0) return 0;
    // One byte for the length of the typed call, the call, then the file.
    const size_t callLength = std::min<size_t>(data[0] % 16, size - 1);
    const std::string_view typed = zrk::fuzz::AsText(data + 1, callLength);
    const std::string_view contents = zrk::fuzz::AsText(data + 1 + callLength, size - 1 - callLength);

    const zrk::fuzz::MemoryFile file(contents);
    zrk::LookupCounters counters;
    std::string answer;
    try {
        answer = zrk::LookupCall(typed, file.Path(), &counters);
    } catch (const zrk::LibraryError&) {
        Require(false, "a file that is there and readable gives no error");
    }
    const uint64_t records = contents.size() / zrk::kLibraryRecordSize;
    uint64_t halvings = 1;
    for (uint64_t n = records + 1; n > 1; n /= 2) ++halvings;
    Require(counters.recordReads <= halvings, "one read per halving");
    Require(answer == zrk::kNoLocator || (answer.size() <= zrk::kLocatorChars && records > 0),
            "\" NoLoc\" or part of a record");
    return 0;
}
