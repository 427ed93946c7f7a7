#include <cstdlib>

#include "control/RotorControl.h"

namespace zrk {
namespace {

void Move(RotorTable& table, RotorSlot& s, uint16_t value, int16_t& Result) {
    // A stop is taken before every other test: also from a locked slot and
    // while the program is closing.
    if (value == kMoveStop) {
        s.StopRequest = true;
        return;
    }
    if (s.Lock || table.Closing) {
        Result = -1;
        return;
    }
    const bool endCode = value == kMoveCcwEnd || value == kMoveCwEnd;
    const bool inRange = s.RotationRange >= 0 && value <= static_cast<uint16_t>(s.RotationRange);
    if (!endCode && !inRange) {
        Result = -1;
        return;
    }
    const auto& cal = s.Calibration;
    // Limits outside 0 to 255 come only from an edited file; they are clamped
    // here so that no lookup leaves the table.
    auto clampIndex = [](int index) { return index < 0 ? 0 : (index > 255 ? 255 : index); };
    auto entry = [&](int index) -> int32_t { return cal[static_cast<size_t>(clampIndex(index))]; };
    int32_t azimuth = value;
    if (value == kMoveCwEnd) azimuth = entry(s.MaxInput);
    if (value == kMoveCcwEnd) azimuth = entry(s.MinInput);

    s.TargetIndex = 0;
    int32_t best = 10000;
    for (int k = clampIndex(s.MinInput); k <= clampIndex(s.MaxInput) && k <= s.MaxInput; ++k) {
        const int32_t distance = std::abs(entry(k) - azimuth);
        if (distance < best) {
            best = distance;
            s.TargetIndex = static_cast<int16_t>(k);
        }
    }

    const bool toEnd = azimuth == entry(s.MaxInput) || azimuth == entry(s.MinInput);
    if (std::abs(entry(s.TargetIndex) - entry(s.SmoothInput)) <= s.MinimumDelta && !toEnd) {
        Result = -1;
        return;
    }

    const bool below = s.TargetIndex < s.SmoothInput;
    const bool above = s.TargetIndex > s.SmoothInput;
    s.TurnLeft = (below && !s.ReverseControl) || (above && s.ReverseControl);
    s.TurnRight = !s.TurnLeft;
    s.MoveAzimuth = static_cast<int16_t>(azimuth);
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
        Move(table, s, Value, Result);
        break;
    case kRecomputeLimits:
        s.Lock = false;
        s.BrakeTimer = 0;
        s.TurnTimer = 0;
        FindInputLimits(table, Slot);
        break;
    case kLock:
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
