// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets of the loggers' UDP protocols share: their table,
// and the move commands a datagram may change.
#pragma once

#include <tuple>

#include "RemoteSlots.h"
#include "control/RotorTable.h"

namespace zrk::fuzz {

// The slots of RemoteSlots under names as loggers send them.
inline RotorTable LoggerSlots(bool acceptRemote) {
    RotorTable t = RemoteSlots({"HF Beam", "El", "N/A", "north"});
    t.AcceptRemote = acceptRemote;
    return t;
}

inline auto TurnCommands(const RotorSlot& s) {
    return std::tie(s.TargetIndex, s.TurnLeft, s.TurnRight, s.ReleaseRequest, s.TurnTimer, s.Lock);
}

// The same turns commanded (stops aside) on every slot of both tables.
inline bool SameTurns(const RotorTable& a, const RotorTable& b) {
    for (int n = 1; n <= kSlotCount; ++n)
        if (TurnCommands(a.Slot(n)) != TurnCommands(b.Slot(n))) return false;
    return true;
}

}  // namespace zrk::fuzz
