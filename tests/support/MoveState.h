// SPDX-License-Identifier: GPL-3.0-or-later
// The fields of a slot that a move may change, for tests that compare a
// remote command's effect with a direct RotorCommand.
#pragma once

#include <cstdint>
#include <ostream>

#include "control/RotorTable.h"

namespace zrk::test {

struct MoveState {
    int16_t TargetIndex;
    bool TurnLeft, TurnRight, StopRequest, ReleaseRequest;
    int16_t TurnTimer;
    bool operator==(const MoveState&) const = default;
};

inline MoveState StateOf(const RotorSlot& s) {
    return {s.TargetIndex, s.TurnLeft, s.TurnRight, s.StopRequest, s.ReleaseRequest, s.TurnTimer};
}

inline std::ostream& operator<<(std::ostream& os, const MoveState& m) {
    return os << "{target " << m.TargetIndex << " L" << m.TurnLeft << " R" << m.TurnRight << " stop"
              << m.StopRequest << " release" << m.ReleaseRequest << " timer " << m.TurnTimer << "}";
}

}  // namespace zrk::test
