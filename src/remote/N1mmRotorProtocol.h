// SPDX-License-Identifier: GPL-3.0-or-later
// The rotor broadcast of contest loggers (N1MM Logger+'s <N1MMRotor>
// datagrams) and the heading reports they expect back. A turn names the
// rotor, the bearing and how the antenna sits on it:
//   <N1MMRotor><rotor>HF beam</rotor><goazi>55.0</goazi><offset>0.0</offset>
//     <bidirectional>0</bidirectional><freqband>14</freqband></N1MMRotor>
// a stop names the rotor inside <stop>:
//   <N1MMRotor><stop><rotor>HF beam</rotor><freqband>21</freqband></stop></N1MMRotor>
// The rotor is the first enabled slot whose Name is the <rotor> text (upper
// and lower case alike, blanks around it aside). The slot turns to goazi
// minus offset (the antenna points offset degrees clockwise of the rotor's
// heading; an empty offset is 0); a bidirectional antenna turns to that bearing or the opposite
// one, whichever is the shorter turn. The band is read past. Turns go
// through the steering facade (control/Steering.h) and are taken only while AcceptRemote is on, as the
// desktop bus macros are; stops always are. Plain C++ without any socket.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/RotorTable.h"

namespace zrk {

// The enabled slot that the logger's rotor name means, or 0.
int N1mmSlotFor(const RotorTable& table, std::string_view rotorName);

class N1mmRotorSession {
public:
    // How often a slot's heading is reported while it turns, and at rest.
    static constexpr double kTurningReportSeconds = 1.0;
    static constexpr double kRestReportSeconds = 15.0;

    explicit N1mmRotorSession(RotorTable& table) : table_(table) {}

    // Carries out one datagram. Returns false, having changed nothing, when
    // it does not parse, is not an <N1MMRotor> element, names no rotor, or
    // holds a number that is missing or out of range (goazi 0 to 360,
    // offset -360 to 360).
    bool Execute(std::string_view datagram);

    // Appends the heading reports due at `nowSeconds` (any steady clock),
    // one datagram each: "name @ heading×10", e.g. "HF beam @ 1460". A slot
    // is reported at once when first seen and when its turn ends, then every
    // kTurningReportSeconds while it turns and every kRestReportSeconds at rest.
    void DueReports(double nowSeconds, std::vector<std::string>& reports);

private:
    RotorTable& table_;
    std::array<std::optional<double>, kSlotCount> lastReport_{};
    // Seen turning since the last report.
    std::array<bool, kSlotCount> turnedSinceReport_{};
};

}  // namespace zrk
