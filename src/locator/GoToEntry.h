// SPDX-License-Identifier: GPL-3.0-or-later
// The go-to entry: what the operator typed (an azimuth, a locator, or a call
// sign to look up) turned into a bearing for the selected rotor.
#pragma once

#include <optional>
#include <string>

#include "control/RotorTable.h"

namespace zrk {

struct GoToDecision {
    std::optional<int> bearing;            // move there and draw the target line
    std::optional<std::string> entryText;  // the library's answer, for the entry box
    // Why a typed text gives no bearing, for the operator; empty when it
    // gives one or nothing was typed.
    std::string problem;
};

// Throws the call-sign library's error (file missing, I/O error); the entry
// box then keeps what was typed and nothing moves.
GoToDecision DecideGoTo(const std::string& typed, const RotorTable& table);

class LibraryError;

// The operator's text for a library error, naming the file and the folder
// it was looked for in.
std::string LibraryProblem(const LibraryError& error, const std::string& folder);

}  // namespace zrk
