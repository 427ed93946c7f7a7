// SPDX-License-Identifier: GPL-3.0-or-later
// The rotor control operations over the rotor table: calibration curve,
// the one command entry, and the control tick.
#pragma once

#include <cstdint>

#include "control/RotorTable.h"

namespace zrk {

class RotorDrives;

// Rebuilds the Calibration table of every slot from its configuration: the
// curve through its CalibrationPoints where they are usable, else the curve
// of MinInput, CenterInput and MaxInput.
void BuildCalibration(RotorTable& table);

// Moves MinInput and MaxInput of slot (1 to 4) onto the flat ends of its table.
void FindInputLimits(RotorTable& table, int slot);

// Command codes of RotorCommand.
enum RotorCode : uint8_t {
    kQuery = 0,
    kMove = 1,
    kRecomputeLimits = 2,
    kLock = 3,
    kTableLookup = 30,
};

// Special move values, as the unsigned 16-bit numbers they arrive as.
constexpr uint16_t kMoveStop = 0xFFFF;     // -1
constexpr uint16_t kMoveCcwEnd = 0xFFF0;   // -16
constexpr uint16_t kMoveCwEnd = 0xFFF1;    // -15

// The command entry through which every caller steers a rotator or asks for
// its state. Outputs are written only where the command says so; a refusal
// is Result = -1.
void RotorCommand(RotorTable& table, uint8_t Slot, uint8_t Code, uint16_t Value,
                  int16_t& Result, uint16_t& OutByte, uint16_t& InByte);

// One control tick: count down all slots' timers, serve one enabled slot
// through its drive (read, smooth, brake and motor sequence, output),
// advance the round robin, then let the drives' links send. periods is the
// number of tick periods since the last tick as the clock tells (more than
// one after the program stood still): the timers count down by that many,
// and every turn whose time-out has run out then is served at once.
void ControlTick(RotorTable& table, RotorDrives& drives, int periods = 1);

// The most tick periods one tick counts down (the timers hold 16 bits).
constexpr int kMaxTickPeriods = 30000;

}  // namespace zrk
