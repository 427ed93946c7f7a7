// SPDX-License-Identifier: GPL-3.0-or-later
// The command sets of serial rotator controllers, answered for one rotor
// slot: Yaesu's GS-232A and GS-232B and the Easycomm II standard. A program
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
// Empty lines get no reply.
void ControllerExecuteLine(RotorTable& table, EmulatedController controller, int slot, std::string_view line,
                           std::string& reply);

// What arrives over the terminal: split into lines (CR, LF or CR LF), a
// partial line kept until the rest arrives.
class ControllerSession {
public:
    // Longest command line taken; the bytes of a longer one are dropped up
    // to its end, and a GS-232 then answers "?>".
    static constexpr size_t kMaxLineBytes = 128;

    ControllerSession(RotorTable& table, EmulatedController controller, int slot)
        : table_(table), controller_(controller), slot_(slot) {}

    // Appends the replies to every line that `bytes` completes to `reply`.
    void Feed(std::string_view bytes, std::string& reply);

    EmulatedController Controller() const { return controller_; }
    int Slot() const { return slot_; }

private:
    void EndLine(std::string& reply);

    RotorTable& table_;
    EmulatedController controller_;
    int slot_;
    std::string partial_;
    bool overLong_ = false;  // dropping the rest of a line that was too long
};

}  // namespace zrk
