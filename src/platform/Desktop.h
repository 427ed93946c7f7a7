// SPDX-License-Identifier: GPL-3.0-or-later
// Small desktop services: the system beep, the choice of display system.
#pragma once

#include <functional>

namespace zrk {

// The system's default alert sound. Tests count beeps with SetBeepHandler.
void Beep();
void SetBeepHandler(std::function<void()> handler);

// Before the class library starts: on a Wayland desktop (WAYLAND_DISPLAY is
// set) the program is a Wayland client, and an X11 client through the
// desktop's X server only when Qt's Wayland platform cannot start; Qt's own
// default would be X11 where the desktop does not name its session type, and
// on GNOME. An operator's QT_QPA_PLATFORM or -platform is kept.
void ChooseDisplaySystem(int argc, char** argv);

}  // namespace zrk
