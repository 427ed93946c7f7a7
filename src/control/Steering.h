// SPDX-License-Identifier: GPL-3.0-or-later
// The one way in for every link that steers a rotator from outside the
// window: the desktop bus, rotctl, the loggers' datagrams, the emulated
// controller, the web page, the follower. Each of them says what it wants
// here, in degrees or as a stop; the move rules, the pairing of an azimuth
// slot with its elevation slot, the rounding of a fraction and the wording
// of a refusal are decided here once. Only this file and the window's own
// handlers call RotorCommand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "control/MoveRules.h"
#include "control/RotorTable.h"

namespace zrk {

// What a number of degrees is a target for.
enum class Axis { Azimuth, Elevation };

// A number of degrees as a target in whole degrees: the nearest, an exact
// half to the even neighbour. An azimuth from -360 up to 0 is taken as its
// 0 to 360 equivalent; nothing for a number that cannot be a target (not
// finite, 1000 or more, below -360, an elevation below 0).
std::optional<uint16_t> WholeDegrees(double degrees, Axis axis = Axis::Azimuth);

// The slot that turns the elevation of the antenna that `slot` turns in
// azimuth: the NetworkElevationRotor setting when it names another enabled
// slot, otherwise the elevation axis of the slot's own controller; 0 for
// none.
int ElevationPartner(const RotorTable& table, int slot);

// A move that the move rules take: carried out, or too short to be needed
// (the rotor is already within MinimumDelta of the target).
inline bool Taken(MoveVerdict verdict) { return verdict == MoveVerdict::Ok || verdict == MoveVerdict::TooShort; }

// Moves `slot` to `value` (an azimuth, kMoveCcwEnd or kMoveCwEnd) through
// RotorCommand and returns the move rules' verdict; a refused move is not
// handed to RotorCommand at all. A move taken while a
// stop of the slot still waits for its next served tick is held and goes
// out right after that tick, so that stop-then-go is never lost; a later
// move replaces it, a stop drops it.
MoveVerdict Steer(RotorTable& table, int slot, uint16_t value);

// Both moves or neither: each is checked before either goes out. An
// elevation slot of 0 moves the first alone. The first refusal is
// returned; a move too short to be needed does not hold up the other.
MoveVerdict SteerPair(RotorTable& table, int slot, uint16_t value, int elevationSlot, uint16_t elevationValue);

// Stops `slot` (a move held behind an earlier stop is dropped); Disabled
// for a slot that is not enabled, which has nothing to stop.
MoveVerdict Stop(RotorTable& table, int slot);
// Stops `slot` and its elevation slot (0 for none).
MoveVerdict StopPair(RotorTable& table, int slot, int elevationSlot);

// The heading of an enabled slot in whole degrees, as RotorCommand's query
// answers it; nothing for a slot that is not enabled.
std::optional<int16_t> HeadingOf(RotorTable& table, int slot);

// A turn of the slot is under way.
inline bool Turning(const RotorSlot& s) { return s.TurnLeft || s.TurnRight; }
// Towards higher input values: clockwise, or up for an elevation slot.
inline bool TurningUp(const RotorSlot& s) { return s.ReverseControl ? s.TurnLeft : s.TurnRight; }

// Where a slot stands and goes, as trackers are told it: its turn, and
// whether it is at an end of its travel. "Low" is the counter-clockwise
// end (the lower one of an elevation slot), "high" the clockwise (upper)
// one. A slot is at an end while its reading is at MinInput or MaxInput, and
// after a turn towards that end stalled (it stands against the stop, or is
// jammed) until a move back or a stop clears it.
struct TravelState {
    bool turning = false;
    bool turningUp = false;  // towards the high end
    bool atLowEnd = false;
    bool atHighEnd = false;
    bool stalled = false;  // the last turn stalled
};
// All false for a slot that is not enabled or has no reading yet.
TravelState TravelOf(const RotorTable& table, int slot);

// Why the move of `slot` to `azimuth` is refused, for the operator (one
// wording for every link); empty for Ok.
std::string RefusalText(const RotorTable& table, int slot, MoveVerdict verdict, int azimuth);

// Called by the control tick right after it served `slot`: a move held
// behind a stop goes out once that stop has been served.
void ReleaseHeldMove(RotorTable& table, int slot);

}  // namespace zrk
