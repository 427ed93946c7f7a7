// SPDX-License-Identifier: GPL-3.0-or-later
// The rules every move of a rotor slot goes through, whoever asks for it:
// the window, the desktop bus, the network. RotorCommand applies them; a
// caller that must say why a move was refused asks CheckMove.
#pragma once

#include <cstdint>

#include "control/RotorTable.h"

namespace zrk {

enum class MoveVerdict {
    Ok,
    Disabled,    // the slot is empty or disabled
    Locked,      // the slot is locked (RotorCommand code 3)
    Closing,     // the program is closing: only stops are taken
    OutOfRange,  // the azimuth lies beyond the slot's RotationRange
    TooShort,    // the target lies within MinimumDelta of the heading
    NoReading,   // the slot has not been served yet: no heading to start from
    Stalled,     // the last turn that way stalled (against a stop): only a move back or a stop
};

// What a move of a slot to a value (an azimuth, or kMoveStop, kMoveCcwEnd,
// kMoveCwEnd) would do, in the order RotorCommand tests it. A stop is
// always Ok on an enabled slot.
struct MovePlan {
    MoveVerdict verdict = MoveVerdict::Ok;
    // For Ok and TooShort: the Calibration index nearest to the target, and
    // the target azimuth (an end as its entry).
    int16_t targetIndex = 0;
    int32_t azimuth = 0;
};

// The direction a move to targetIndex turns: TurnLeft towards lower readings,
// or higher ones with ReverseControl; a move to the present reading turns right.
bool TurnsLeft(const RotorSlot& slot, int16_t targetIndex);

MovePlan PlanMove(const RotorTable& table, int slot, uint16_t value);

// Why a move would be refused, or Ok.
inline MoveVerdict CheckMove(const RotorTable& table, int slot, uint16_t value) {
    return PlanMove(table, slot, value).verdict;
}

}  // namespace zrk
