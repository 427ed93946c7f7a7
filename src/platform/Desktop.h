// SPDX-License-Identifier: GPL-3.0-or-later
// Small desktop services: the system beep.
#pragma once

#include <functional>

namespace zrk {

// The system's default alert sound. Tests count beeps with SetBeepHandler.
void Beep();
void SetBeepHandler(std::function<void()> handler);

}  // namespace zrk
