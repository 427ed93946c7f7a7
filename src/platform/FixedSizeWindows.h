// SPDX-License-Identifier: GPL-3.0-or-later
// Windows of a fixed size on a Wayland desktop. A compositor that does not
// draw the frames itself (weston, GNOME's mutter) leaves the title bar to
// Qt, and Qt's own title bar has a maximise box on every window, whatever
// the window's flags and size hints say. A fixed-size window cannot take a
// maximised size: committing its own size after the compositor's maximised
// one is a protocol error, and the compositor drops the connection (which
// ends the program). So while a fixed-size window is asked to be maximised
// or full screen, it may take the size the compositor gives, and as soon
// as the compositor has given it, it asks to be back at its own size, where
// it is fixed again. A compositor that refuses the request leaves the
// window as it was. On other platforms nothing changes.
#pragma once

class QApplication;

namespace zrk {

// From now on every top-level window of `app` that is shown with a fixed
// size is kept at it as above, when `app` runs on Wayland.
void KeepFixedSizeWindowsFixed(QApplication& app);

}  // namespace zrk
