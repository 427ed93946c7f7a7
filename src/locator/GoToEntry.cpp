// SPDX-License-Identifier: GPL-3.0-or-later
#include "locator/GoToEntry.h"

#include <cerrno>

#include "locator/CallBook.h"
#include "locator/Locator.h"
#include "platform/TypedNumber.h"

namespace zrk {

// Tries the readings of the typed text from the narrowest to the widest: azimuth, locator, then
// call sign. A number outside 0 to 360, such as 361, is not refused at once but goes on to the
// later tests.
GoToDecision DecideGoTo(const std::string& typed, const RotorTable& table) {
    GoToDecision d;
    if (typed.empty()) return d;
    if (const auto number = ParseTypedNumber(typed); number && *number >= 0 && *number <= 360) {
        d.bearing = static_cast<int>(*number);
        return d;
    }
    if (CheckLocator(typed) == 0) {
        d.bearing = LocatorBearing(typed, table.Locator);
        return d;
    }
    if (table.UseLibrary) {
        // Set before the check, so the entry box shows the library's answer even when it is no
        // locator.
        d.entryText = LookupCall(typed);
        if (CheckLocator(*d.entryText) == 0) d.bearing = LocatorBearing(*d.entryText, table.Locator);
        else d.problem = "No locator for this call in ZRK.LIB";
        return d;
    }
    d.problem = "Not an azimuth from 0 to 360 or a locator (ZRK.LIB is off for calls)";
    return d;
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
