// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/CardDrive.h"

#include <cmath>

namespace zrk {
namespace {

// SmoothInput = (RawInput + SmoothInput * Smooth) / (Smooth + 1), rounded to
// nearest with halves to even, kept in 8 bits. A Smooth of -1 (only from an
// edited file) would divide by zero; the reading is then taken unsmoothed.
uint8_t Smoothed(uint8_t raw, uint8_t previous, int16_t smooth) {
    const int32_t divisor = int32_t{smooth} + 1;
    if (divisor == 0) return raw;
    const double mean = (double(raw) + double(previous) * smooth) / divisor;
    return static_cast<uint8_t>(static_cast<int64_t>(std::nearbyint(mean)));
}

}  // namespace

void CardDrive::Serve(RotorTable& t, int slot, uint32_t) {
    RotorSlot& s = t.Slot(slot);

    if (s.TurnTimer <= 1 && (s.TurnLeft || s.TurnRight)) s.StopRequest = true;

    const std::optional<uint8_t> input = ReadInput(slot);
    const uint8_t reading = input ? *input : static_cast<uint8_t>(s.RawInput ^ t.MaskXORInput);
    s.RawInput = reading ^ t.MaskXORInput;
    s.SmoothInput = Smoothed(s.RawInput, s.SmoothInput, s.Smooth);

    if (s.BrakeTimer == 0 && s.ReleaseRequest && !s.BrakeReleased) {
        SwitchLines(s, kBrakeLine, true);
        s.BrakeTimer = s.BreakTime;
        s.ReleaseRequest = false;
        s.BrakeReleased = true;
        s.BrakeEngaged = false;
    }
    if (s.BrakeTimer == 0 && s.EngageRequest && !s.BrakeEngaged) {
        SwitchLines(s, kBrakeLine, false);
        s.BrakeTimer = s.BreakTime;
        s.EngageRequest = false;
        s.BrakeEngaged = true;
        s.BrakeReleased = false;
    }
    if (s.BrakeTimer == 0 && s.TurnLeft && s.BrakeReleased) {
        SwitchLines(s, kLeftLine, true);
        SwitchLines(s, kRightLine, false);
    }
    if (s.BrakeTimer == 0 && s.TurnRight && s.BrakeReleased) {
        SwitchLines(s, kRightLine, true);
        SwitchLines(s, kLeftLine, false);
    }

    const bool up = (s.SmoothInput >= s.TargetIndex) != s.ReverseControl;
    if ((s.TurnRight && up) || (s.TurnLeft && !up)) s.StopRequest = true;

    if (s.StopRequest && (s.TurnLeft || s.TurnRight)) {
        SwitchLines(s, kLeftLine | kRightLine, false);
        s.BrakeTimer = s.BreakTime;
        s.EngageRequest = true;
        s.BrakeEngaged = false;
        s.ReleaseRequest = false;
        s.TurnLeft = false;
        s.TurnRight = false;
        s.TurnTimer = 0;
    }
    s.StopRequest = false;

    if (s.Lock && s.OutState != 0) {
        s.OutState = 0;
        s.BrakeTimer = 0;
        s.BrakeEngaged = true;
        s.EngageRequest = false;
        s.ReleaseRequest = false;
        s.BrakeReleased = false;
        s.TurnLeft = false;
        s.TurnRight = false;
        s.StopRequest = false;
        s.TurnTimer = 0;
    }

    const uint8_t byte = static_cast<uint8_t>((s.OutState & 7) | ((slot - 1) << 4) | 128);
    s.PortByte = byte ^ t.MaskXOROutput;
    PutOutputs(s, slot);
}

bool CardDrive::AtRest(const RotorSlot& s) const {
    return !(s.TurnLeft || s.TurnRight || s.ReleaseRequest || s.EngageRequest || !s.BrakeEngaged);
}

}  // namespace zrk
