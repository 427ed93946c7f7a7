// SPDX-License-Identifier: GPL-3.0-or-later
#include "locator/GoToEntry.h"

#include <cerrno>

#include "locator/CallBook.h"
#include "locator/Locator.h"
#include "platform/NumberGrammars.h"

namespace zrk {
namespace {

bool IsAzimuth(const std::string& text) {
    const auto number = ParseTypedNumber(text);
    return number && *number >= 0 && *number <= 360;
}

// A locator, or a call looked up in the library: the bearing to the station.
GoToDecision DecideStation(const std::string& text, const RotorTable& table) {
    GoToDecision d;
    if (CheckLocator(text) == 0) {
        d.bearing = LocatorBearing(text, table.Locator);
        d.stationLocator = text;
        return d;
    }
    if (table.UseLibrary) {
        d.entryText = LookupCall(text);
        if (CheckLocator(*d.entryText) == 0) {
            d.bearing = LocatorBearing(*d.entryText, table.Locator);
            d.stationLocator = *d.entryText;
        } else {
            d.problem = "No locator for this call in ZRK.LIB";
        }
        return d;
    }
    d.problem = "Not an azimuth from 0 to 360 or a locator (ZRK.LIB is off for calls)";
    return d;
}

}  // namespace

std::optional<std::string> LongPathTarget(const std::string& typed) {
    const size_t n = typed.size();
    if (n < 4) return std::nullopt;
    const char l = typed[n - 2];
    const char p = typed[n - 1];
    if ((l != 'L' && l != 'l') || (p != 'P' && p != 'p') || typed[n - 3] != ' ') return std::nullopt;
    const size_t end = typed.find_last_not_of(' ', n - 3);
    if (end == std::string::npos) return std::nullopt;
    return typed.substr(0, end + 1);
}

GoToDecision DecideGoTo(const std::string& typed, const RotorTable& table) {
    if (typed.empty()) return {};
    if (IsAzimuth(typed)) {
        GoToDecision d;
        d.bearing = static_cast<int>(*ParseTypedNumber(typed));
        return d;
    }
    if (CheckLocator(typed) == 0) return DecideStation(typed, table);
    // The long path of a station; an azimuth with "LP" is no station.
    if (const auto station = LongPathTarget(typed); station && !IsAzimuth(*station) &&
                                                    (CheckLocator(*station) == 0 || table.UseLibrary)) {
        GoToDecision d = DecideStation(*station, table);
        if (d.bearing) {
            d.bearing = LongPathBearing(*d.bearing);
            d.longPath = true;
            // A call found shows as its locator, still asking for the long path.
            if (d.entryText) *d.entryText += " LP";
        }
        return d;
    }
    return DecideStation(typed, table);
}

// LookupCall's default path has no folder, so the caller must pass the working directory here.
std::string LibraryProblem(const LibraryError& error, const std::string& folder) {
    const std::string library = kLibraryFileName;
    switch (error.ErrorNumber()) {
    case ENOENT:
        return library + " not found in " + folder;
    case EISDIR:
        return library + " is a folder, in " + folder;
    default:
        return library + " in " + folder + ": " + error.what();
    }
}

}  // namespace zrk
