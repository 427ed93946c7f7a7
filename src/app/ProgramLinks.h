// SPDX-License-Identifier: GPL-3.0-or-later
// The program's list of links: one row per link that steers from outside
// the window. A further link is a class of its own in remote/ with
// Start(QString* error) and Stop() (AfterTick() and SetPresets() where it
// needs them) and one row in ProgramLinks.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/LinkRegistry.h"
#include "control/LinkSettings.h"
#include "control/RotorTable.h"

namespace zrk {

class MacroTarget;
class StationBoard;

// What the links are made with.
struct LinkPlace {
    RotorTable& table;
    const LinkSettings& settings;
    // The user's runtime folder, where the emulated controller's link lies;
    // empty for none.
    std::string runtimeFolder;
    // The window that the desktop bus's macros steer through.
    MacroTarget& window;
    // Puts a line into the window's status area (the station bus's
    // connection); none in a run without one.
    std::function<void(const std::string&)> showStatus = {};
    // The other copies on the station bus, which the map and the web page
    // show; none in a run without them.
    StationBoard* stations = nullptr;
};

std::vector<LinkRow> ProgramLinks(const LinkPlace& place);

}  // namespace zrk
