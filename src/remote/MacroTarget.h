// SPDX-License-Identifier: GPL-3.0-or-later
// What a remote macro may do to the main window: select a slot (with its
// number and name labels), fill the entry box, and run the go-to entry as if
// GoTo had been pressed. The main window implements it.
#pragma once

#include <QString>

namespace zrk {

class MacroTarget {
public:
    virtual ~MacroTarget() = default;
    virtual void SelectRotor(int slot) = 0;
    virtual void SetEntryText(const QString& text) = 0;
    virtual void GoToEntry() = 0;
    // Brings the window to the front (restores it when minimised).
    virtual void Activate() = 0;
};

}  // namespace zrk
