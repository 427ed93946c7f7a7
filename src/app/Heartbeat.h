// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one heartbeat: each beat runs the control tick, then the
// following of the sun or the moon, then every link's after-tick, then the
// close check. Nothing else of the program polls the rotor table on a timer
// of its own; the main window's Timer1 only sets the pace. Plain C++: the
// steps that need the window or the links are handed in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "control/CloseSequence.h"
#include "control/RotorDrive.h"
#include "control/RotorTable.h"

namespace zrk {

class Heartbeat {
public:
    Heartbeat(RotorTable& table, RotorDrives& drives) : table_(table), drives_(drives) {}

    RotorTable& Table() { return table_; }
    RotorDrives& Drives() { return drives_; }

    // Right after the control tick: the follower steers (the window's).
    void SetFollowing(std::function<void()> step) { following_ = std::move(step); }
    // After the following: what the links do once per tick.
    void SetAfterTick(std::function<void()> step) { afterTick_ = std::move(step); }

    // One beat of `periods` tick periods (more than one after the program
    // stood still). True when the close sequence is due to finish now.
    bool Beat(int periods);

    // The close sequence: Begin is true when it is to finish at once.
    bool BeginClose() { return close_.Begin(table_, drives_); }
    std::string FinishClose() { return close_.Finish(table_, drives_); }
    uint8_t CloseWaitLeft() const { return close_.WaitLeft(); }

private:
    RotorTable& table_;
    RotorDrives& drives_;
    CloseSequence close_;
    std::function<void()> following_;
    std::function<void()> afterTick_;
};

}  // namespace zrk
