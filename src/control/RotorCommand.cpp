// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>

#include "control/MoveRules.h"
#include "control/RotorControl.h"

namespace zrk {
namespace {

void Move(RotorTable& table, int slot, uint16_t value, int16_t& Result) {
    RotorSlot& s = table.Slot(slot);
    if (value == kMoveStop) {
        s.StopRequest = true;
        s.StalledLeft = false;
        s.StalledRight = false;
        return;
    }
    const MovePlan plan = PlanMove(table, slot, value);
    // A move refused as too short still leaves its target: a turn under way
    // then ends there, near the present heading.
    if (plan.verdict == MoveVerdict::Ok || plan.verdict == MoveVerdict::TooShort) s.TargetIndex = plan.targetIndex;
    if (plan.verdict != MoveVerdict::Ok) {
        Result = -1;
        return;
    }
    s.TurnLeft = TurnsLeft(s, s.TargetIndex);
    s.TurnRight = !s.TurnLeft;
    s.StalledLeft = false;
    s.StalledRight = false;
    s.MoveAzimuth = static_cast<int16_t>(plan.azimuth);
    s.ReleaseRequest = true;
    s.TurnTimer = static_cast<int16_t>(s.BreakTime + s.MaxTurnTime);
}

}  // namespace

void RotorCommand(RotorTable& table, uint8_t Slot, uint8_t Code, uint16_t Value,
                  int16_t& Result, uint16_t& OutByte, uint16_t& InByte) {
    if (Slot == 0 || Slot > kSlotCount) return;
    RotorSlot& s = table.Slot(Slot);
    if (!s.Enabled) {
        Result = -1;
        return;
    }
    switch (Code) {
    case kQuery:
        Result = s.Calibration[s.SmoothInput];
        OutByte = s.PortByte;
        InByte = s.RawInput;
        break;
    case kMove:
        ++s.Commands;
        Move(table, Slot, Value, Result);
        break;
    case kRecomputeLimits:
        s.Lock = false;
        s.BrakeTimer = 0;
        s.TurnTimer = 0;
        FindInputLimits(table, Slot);
        break;
    case kLock:
        ++s.Commands;
        s.Lock = true;
        break;
    case kTableLookup:
        Result = (Value >= 1 && Value <= 255) ? s.Calibration[Value] : int16_t{-1};
        break;
    default:
        break;
    }
}

}  // namespace zrk
