// SPDX-License-Identifier: GPL-3.0-or-later
// The command sets of serial rotator controllers, answered for one rotor
// slot: Yaesu's GS-232A and GS-232B and the Easycomm II and III standards. A program
// that can only drive a serial controller (a logger, a tracker, Hamlib's
// own backends) then drives the slot, and its elevation slot where one is
// paired (ElevationPartner). Every move goes through the steering facade
// (control/Steering.h); nothing here sleeps or touches a device, so it is fuzzed and
// tested as plain C++. The pseudo-terminal beside it (ControllerPort.h)
// feeds it the bytes and writes back what it returns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "control/LinkSettings.h"
#include "control/RotorTable.h"
#include "remote/LineSession.h"

namespace zrk {

// The command word of each controller as the settings file spells it.
std::string_view EmulatedControllerWord(EmulatedController controller);

// Runs one command line (without its line end) and appends the reply to
// `reply`:
// - GS-232A and GS-232B: C, C2, B (the position in the model's form), Maaa,
//   Waaa eee, S, A, E, L, R, U, D, X1 to X4; a command that is not one of
//   them, or whose numbers do not fit, is answered "?>" and does nothing.
// - Easycomm II: commands separated by blanks (AZ, EL with or without a
//   value, ML, MR, MU, MD, SA, SE, PARK); the queries of one line are
//   answered on one line. Other commands of the standard are taken and do
//   nothing.
// - Easycomm III: Easycomm II and the velocities VL, VR, VU, VD (any above
//   zero turns that way, zero stops), the registers GS and GE and the
//   version VE; a velocity that cannot be carried out is answered with an
//   alarm line "AL..." that says why.
// Empty lines get no reply.
void ControllerExecuteLine(RotorTable& table, EmulatedController controller, int slot, std::string_view line,
                           std::string& reply);

// Longest command line taken, without its line end; the bytes of a longer
// one are dropped up to its end, and a GS-232 then answers "?>".
constexpr size_t kControllerMaxLineBytes = 128;

// The line session of what arrives over the terminal: each line run by
// ControllerExecuteLine in turn.
LineSession ControllerSession(RotorTable& table, EmulatedController controller, int slot);

}  // namespace zrk
