// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window's status area says after a go-to, in the operator's
// terms: what the typed text was taken for (a call and the locator found,
// a locator, an azimuth), the bearing and the distance, and what the rotor
// did: it turns, it is already there, or why it did not turn. For a text
// that gives no bearing it says why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QString>

#include "control/MoveRules.h"
#include "control/RotorTable.h"
#include "locator/GoToEntry.h"

namespace zrk {

struct GoToOutcome {
    std::string typed;  // the entry's text as the go-to found it
    GoToDecision decision;
    // The move rules' answer to the move, for a bearing.
    MoveVerdict verdict = MoveVerdict::Ok;
    // The selected slot's heading when the move was asked for; none
    // without a reading.
    std::optional<int16_t> headingFrom;
    // The call-sign library could not be read: what the box said.
    std::string libraryProblem;
};

// One or two lines (the status area wraps them). Distances in km, with
// miles beside them when `miles`.
QString GoToLine(const GoToOutcome& outcome, const RotorTable& table, int slot, bool miles = false);

}  // namespace zrk
