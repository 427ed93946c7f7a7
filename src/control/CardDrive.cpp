// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/CardDrive.h"

#include <algorithm>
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

// The target lies at the end of the scale whose last reading is `end`
// (MinInput or MaxInput): its entry is the one there.
bool TargetAt(const RotorSlot& s, int16_t end) {
    auto entry = [&s](int index) { return s.Calibration[static_cast<size_t>(std::clamp(index, 0, 255))]; };
    return entry(s.TargetIndex) == entry(end);
}

}  // namespace

void CardDrive::Switch(RotorSlot& s, uint8_t lines, bool on) {
    SwitchLines(s, lines, on);
    const auto motor = static_cast<uint8_t>(lines & (kLeftLine | kRightLine));
    if (on) {
        // The stall watch starts when a motor line comes on: the motor
        // starts, or reverses at once (the reading stands while it does).
        if ((motor & ~s.MotorLines) != 0) s.StallTimer = s.StallTime;
        s.MotorLines |= motor;
    } else {
        s.MotorLines &= static_cast<uint8_t>(~motor);
    }
}

void CardDrive::Serve(RotorTable& t, int slot, uint32_t) {
    RotorSlot& s = t.Slot(slot);
    const bool turning = s.TurnLeft || s.TurnRight;

    if (s.TurnTimer <= 1 && turning) s.StopRequest = true;

    const std::optional<uint8_t> input = ReadInput(slot);
    const uint8_t previousRaw = s.RawInput;
    const uint8_t reading = input ? *input : static_cast<uint8_t>(s.RawInput ^ t.MaskXORInput);
    s.RawInput = reading ^ t.MaskXORInput;
    s.SmoothInput = Smoothed(s.RawInput, s.SmoothInput, s.Smooth);
    if (input) s.HasReading = true;

    // A motor that runs while the reading stands still presses the rotator
    // against a stop (or a jam): it ends as a time-out does, and moves on in
    // that direction are refused until a move back or a stop.
    if (s.MotorLines != 0 && s.StallTime > 0) {
        if (s.RawInput != previousRaw) {
            s.StallTimer = s.StallTime;
        } else if (s.StallTimer == 0 && turning) {
            s.StopRequest = true;
            s.StalledLeft = s.TurnLeft;
            s.StalledRight = s.TurnRight;
        }
    }

    if (s.BrakeTimer == 0 && s.ReleaseRequest && !s.BrakeReleased) {
        Switch(s, kBrakeLine, true);
        s.BrakeTimer = s.BreakTime;
        s.ReleaseRequest = false;
        s.BrakeReleased = true;
        s.BrakeEngaged = false;
    }
    if (s.BrakeTimer == 0 && s.EngageRequest && !s.BrakeEngaged) {
        Switch(s, kBrakeLine, false);
        s.BrakeTimer = s.BreakTime;
        s.EngageRequest = false;
        s.BrakeEngaged = true;
        s.BrakeReleased = false;
    }
    // A reversal with a ReverseDelay first switches the running motor off
    // and lets the rotator come to rest, brake still released, before the
    // other motor line comes on.
    auto turn = [&](uint8_t line, uint8_t other) {
        if ((s.MotorLines & other) && s.ReverseDelay > 0) {
            Switch(s, other, false);
            s.BrakeTimer = s.ReverseDelay;
            return;
        }
        Switch(s, line, true);
        Switch(s, other, false);
    };
    if (s.BrakeTimer == 0 && s.TurnLeft && s.BrakeReleased) turn(kLeftLine, kRightLine);
    if (s.BrakeTimer == 0 && s.TurnRight && s.BrakeReleased) turn(kRightLine, kLeftLine);

    const bool up = (s.SmoothInput >= s.TargetIndex) != s.ReverseControl;
    if ((s.TurnRight && up) || (s.TurnLeft && !up)) s.StopRequest = true;
    // At an end of the scale the raw reading stands at the stop and the
    // smoothed one stays a step or two short of it (it rounds to the
    // neighbour), or would have to go one step beyond it: a turn to either
    // end also arrives when the raw reading gets to the target.
    if (turning && ((s.RawInput >= s.TargetIndex && TargetAt(s, s.MaxInput)) ||
                    (s.RawInput <= s.TargetIndex && TargetAt(s, s.MinInput))))
        s.StopRequest = true;

    if (s.StopRequest && (s.TurnLeft || s.TurnRight)) {
        Switch(s, kLeftLine | kRightLine, false);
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
        s.MotorLines = 0;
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
