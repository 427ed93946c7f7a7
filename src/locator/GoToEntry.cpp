// SPDX-License-Identifier: GPL-3.0-or-later
#include "locator/GoToEntry.h"

#include "locator/CallBook.h"
#include "locator/Locator.h"
#include "platform/TypedNumber.h"

namespace zrk {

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
        d.entryText = LookupCall(typed);
        if (CheckLocator(*d.entryText) == 0) d.bearing = LocatorBearing(*d.entryText, table.Locator);
    }
    return d;
}

}  // namespace zrk
