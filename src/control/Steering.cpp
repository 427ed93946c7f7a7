// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/Steering.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "control/RotorControl.h"

namespace zrk {
namespace {

bool ValidSlot(int slot) { return slot >= 1 && slot <= kSlotCount; }

void Command(RotorTable& table, int slot, uint16_t value) {
    int16_t result = 0;
    uint16_t outByte = 0, inByte = 0;
    RotorCommand(table, static_cast<uint8_t>(slot), kMove, value, result, outByte, inByte);
}

}  // namespace

std::optional<uint16_t> WholeDegrees(double degrees, Axis axis) {
    if (!(degrees >= -360.0 && degrees < 1000.0)) return std::nullopt;
    // nearbyint rounds halves to even in the default rounding mode.
    int whole = static_cast<int>(std::nearbyint(degrees));
    if (whole < 0 && axis == Axis::Azimuth) whole += 360;
    if (whole < 0) return std::nullopt;
    return static_cast<uint16_t>(whole);
}

int ElevationPartner(const RotorTable& table, int slot) {
    if (!ValidSlot(slot)) return 0;
    auto usable = [&](int e) { return ValidSlot(e) && e != slot && table.Slot(e).Enabled; };
    if (usable(table.NetworkElevationRotor)) return table.NetworkElevationRotor;
    const int axis = table.Slot(slot).ControllerElevation;
    return usable(axis) ? axis : 0;
}

MoveVerdict Steer(RotorTable& table, int slot, uint16_t value) {
    if (value == kMoveStop) return Stop(table, slot);
    if (!ValidSlot(slot)) return MoveVerdict::Disabled;
    RotorSlot& s = table.Slot(slot);
    const MoveVerdict verdict = CheckMove(table, slot, value);
    // A refused move changes nothing, not even the count of commands that
    // a follower watches.
    if (!Taken(verdict)) return verdict;
    // The stop waiting for the tick would end this move before it began:
    // the move waits for the stop instead. It was checked against the same
    // heading it will start from.
    if (s.StopRequest && verdict == MoveVerdict::Ok) {
        s.HeldMove = value;
        ++s.Commands;
        return verdict;
    }
    s.HeldMove = -1;
    Command(table, slot, value);
    return verdict;
}

MoveVerdict SteerPair(RotorTable& table, int slot, uint16_t value, int elevationSlot, uint16_t elevationValue) {
    if (const MoveVerdict first = CheckMove(table, slot, value); !Taken(first)) return first;
    if (elevationSlot != 0) {
        if (const MoveVerdict second = CheckMove(table, elevationSlot, elevationValue); !Taken(second)) return second;
    }
    const MoveVerdict azimuth = Steer(table, slot, value);
    if (elevationSlot != 0) Steer(table, elevationSlot, elevationValue);
    return azimuth;
}

MoveVerdict Stop(RotorTable& table, int slot) {
    if (!ValidSlot(slot) || !table.Slot(slot).Enabled) return MoveVerdict::Disabled;
    table.Slot(slot).HeldMove = -1;
    Command(table, slot, kMoveStop);
    return MoveVerdict::Ok;
}

MoveVerdict StopPair(RotorTable& table, int slot, int elevationSlot) {
    const MoveVerdict verdict = Stop(table, slot);
    if (elevationSlot != 0) Stop(table, elevationSlot);
    return verdict;
}

std::optional<int16_t> HeadingOf(RotorTable& table, int slot) {
    if (!ValidSlot(slot) || !table.Slot(slot).Enabled) return std::nullopt;
    int16_t result = 0;
    uint16_t outByte = 0, inByte = 0;
    RotorCommand(table, static_cast<uint8_t>(slot), kQuery, 0, result, outByte, inByte);
    return result;
}

TravelState TravelOf(const RotorTable& table, int slot) {
    TravelState m;
    if (!ValidSlot(slot)) return m;
    const RotorSlot& s = table.Slot(slot);
    if (!s.Enabled || !s.HasReading) return m;
    m.turning = Turning(s);
    m.turningUp = m.turning && TurningUp(s);
    // The stall flags name motor lines; which end a line turns towards
    // depends on ReverseControl, as TurningUp does.
    const bool stalledLow = s.ReverseControl ? s.StalledRight : s.StalledLeft;
    const bool stalledHigh = s.ReverseControl ? s.StalledLeft : s.StalledRight;
    m.stalled = stalledLow || stalledHigh;
    m.atLowEnd = s.SmoothInput <= s.MinInput || stalledLow;
    m.atHighEnd = s.SmoothInput >= s.MaxInput || stalledHigh;
    return m;
}

std::string RefusalText(const RotorTable& table, int slot, MoveVerdict verdict, int azimuth) {
    const std::string rotator = "Rotator " + std::to_string(slot);
    switch (verdict) {
    case MoveVerdict::Ok:
        return {};
    case MoveVerdict::Disabled:
        return rotator + " is empty or disabled";
    case MoveVerdict::Locked:
        return rotator + " is locked";
    case MoveVerdict::Closing:
        return "The program is closing: only stops are taken";
    case MoveVerdict::OutOfRange:
        return std::to_string(azimuth) + "\u00b0 lies beyond the rotator's range of " +
               std::to_string(table.Slot(slot).RotationRange) + "\u00b0";
    case MoveVerdict::TooShort:
        return std::to_string(azimuth) + "\u00b0 is within " + std::to_string(table.Slot(slot).MinimumDelta) +
               "\u00b0 (MinimumDelta) of the heading";
    case MoveVerdict::NoReading:
        return rotator + " has no reading yet";
    case MoveVerdict::Stalled:
        return rotator + " stalled turning that way: turn it back or press STOP first";
    }
    return {};
}

void ReleaseHeldMove(RotorTable& table, int slot) {
    RotorSlot& s = table.Slot(slot);
    if (s.HeldMove < 0 || s.StopRequest) return;
    const auto value = static_cast<uint16_t>(s.HeldMove);
    s.HeldMove = -1;
    // The move was counted when it was taken.
    const uint32_t counted = s.Commands;
    Command(table, slot, value);
    s.Commands = counted;
    // The brake engages before it is released again for this turn: the
    // turn's time-out starts from then.
    if (s.EngageRequest && (s.TurnLeft || s.TurnRight))
        s.TurnTimer = static_cast<int16_t>(std::min<int>(INT16_MAX, s.TurnTimer + s.BreakTime));
}

}  // namespace zrk
