// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Heartbeat.h"

#include "control/RotorControl.h"

namespace zrk {

bool Heartbeat::Beat(int periods) {
    close_.CountTick(table_);
    ControlTick(table_, drives_, periods);
    if (following_) following_();
    if (afterTick_) afterTick_();
    return close_.Due(table_, drives_);
}

}  // namespace zrk
