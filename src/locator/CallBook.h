// SPDX-License-Identifier: GPL-3.0-or-later
// The call-sign library "ZRK.LIB": a headerless file of 28-byte records
// sorted by call, each giving a station's locator. The program only reads it;
// the zrklib tool writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zrk {

inline constexpr char kLibraryFileName[] = "ZRK.LIB";
inline constexpr std::size_t kLibraryRecordSize = 28;

// Record layout, byte offsets: the length byte of the call (7), the call in
// normalised form, the length byte of the locator (6), the locator (a blank
// first means none). Bytes 15 to 27 are zero and not read.
inline constexpr std::size_t kOffsetCallLength = 0;
inline constexpr std::size_t kOffsetCall = 1;
inline constexpr std::size_t kOffsetLocatorLength = 8;
inline constexpr std::size_t kOffsetLocator = 9;
inline constexpr std::size_t kCallChars = 7;
inline constexpr std::size_t kLocatorChars = 6;

// What a lookup returns for a call that the library lacks or holds without
// a locator.
inline constexpr std::string_view kNoLocator = " NoLoc";

// A failure to read the library. The text is what the operator is shown:
// "File not found" when the file is missing, otherwise "I/O error N" with the
// system's error number.
class LibraryError : public std::runtime_error {
public:
    LibraryError(const std::string& message, int errorNumber)
        : std::runtime_error(message), errorNumber_(errorNumber) {}
    int ErrorNumber() const { return errorNumber_; }

private:
    int errorNumber_;
};

// Filled in by a lookup that is given one; for measurements.
struct LookupCounters {
    std::uint64_t recordReads = 0;
};

// The locator filed under the typed call (upper-cased and normalised), or
// " NoLoc". The file is opened, searched by bisection and closed on every
// call; nothing is kept between calls. Throws LibraryError when any file
// operation fails.
std::string LookupCall(std::string_view typed, const std::string& path = kLibraryFileName,
                       LookupCounters* counters = nullptr);

}  // namespace zrk
