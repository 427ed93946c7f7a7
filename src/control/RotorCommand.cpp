// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>

#include "control/MoveRules.h"
#include "control/RotorControl.h"

namespace zrk {
namespace {

// The direction a move to targetIndex turns: TurnLeft towards lower readings,
// or higher ones with ReverseControl; a move to the present reading turns right.
bool TurnsLeft(const RotorSlot& s, int16_t targetIndex) {
    const bool below = targetIndex < s.SmoothInput;
    const bool above = targetIndex > s.SmoothInput;
    return (below && !s.ReverseControl) || (above && s.ReverseControl);
}

}  // namespace

MovePlan PlanMove(const RotorTable& table, int slot, uint16_t value) {
    MovePlan plan;
    if (slot < 1 || slot > kSlotCount || !table.Slot(slot).Enabled) {
        plan.verdict = MoveVerdict::Disabled;
        return plan;
    }
    const RotorSlot& s = table.Slot(slot);
    // A stop is taken before every other test: also from a locked slot and
    // while the program is closing.
    if (value == kMoveStop) return plan;
    if (s.Lock || table.Closing) {
        plan.verdict = s.Lock ? MoveVerdict::Locked : MoveVerdict::Closing;
        return plan;
    }
    if (!s.HasReading) {
        plan.verdict = MoveVerdict::NoReading;
        return plan;
    }
    const bool endCode = value == kMoveCcwEnd || value == kMoveCwEnd;
    const bool inRange = s.RotationRange >= 0 && value <= static_cast<uint16_t>(s.RotationRange);
    if (!endCode && !inRange) {
        plan.verdict = MoveVerdict::OutOfRange;
        return plan;
    }
    const auto& cal = s.Calibration;
    // Limits outside 0 to 255 come only from an edited file; they are clamped
    // here so that no lookup leaves the table.
    auto clampIndex = [](int index) { return index < 0 ? 0 : (index > 255 ? 255 : index); };
    auto entry = [&](int index) -> int32_t { return cal[static_cast<size_t>(clampIndex(index))]; };
    int32_t azimuth = value;
    if (value == kMoveCwEnd) azimuth = entry(s.MaxInput);
    if (value == kMoveCcwEnd) azimuth = entry(s.MinInput);
    plan.azimuth = azimuth;

    int32_t best = 10000;
    for (int k = clampIndex(s.MinInput); k <= clampIndex(s.MaxInput) && k <= s.MaxInput; ++k) {
        const int32_t distance = std::abs(entry(k) - azimuth);
        if (distance < best) {
            best = distance;
            plan.targetIndex = static_cast<int16_t>(k);
        }
    }

    const bool toEnd = azimuth == entry(s.MaxInput) || azimuth == entry(s.MinInput);
    if (std::abs(entry(plan.targetIndex) - entry(s.SmoothInput)) <= s.MinimumDelta && !toEnd)
        plan.verdict = MoveVerdict::TooShort;
    else if (TurnsLeft(s, plan.targetIndex) ? s.StalledLeft : s.StalledRight)
        plan.verdict = MoveVerdict::Stalled;
    return plan;
}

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
