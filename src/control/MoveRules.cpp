// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/MoveRules.h"

#include <cstdlib>

#include "control/RotorControl.h"

namespace zrk {

bool TurnsLeft(const RotorSlot& s, int16_t targetIndex) {
    const bool below = targetIndex < s.SmoothInput;
    const bool above = targetIndex > s.SmoothInput;
    return (below && !s.ReverseControl) || (above && s.ReverseControl);
}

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

}  // namespace zrk
