// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of a window's frame, told to the window manager as Motif hints:
// which decorations (title, window menu, minimise and maximise boxes) the
// frame shows and which functions (move, resize, minimise, maximise, close)
// it offers. Qt writes these hints from the window flags, but for a title
// bar without any box it writes the functions alone, and window managers
// that read the decorations then show every box.
#pragma once

class QWidget;

namespace zrk {

struct FrameParts {
    bool systemMenu = false;
    bool minimise = false;
    bool maximise = false;
    bool close = false;
    bool resize = false;
};

// Makes a dialog without a parent widget transient for the window it is
// opened from, from its next showing on: it stays over that window, and
// compositors that place dialogs themselves (every Wayland compositor: no
// client may place its windows there) put it over that window, most of them
// centred on it. Under X11 the dialog keeps the place it asks for.
void MakeTransientFor(QWidget* dialog, QWidget* opener);

// Writes the hints of a top-level window that has a title bar and a border;
// call it whenever the window is about to be shown, after Qt has written its
// own. Does nothing on a display other than X11.
void SetFrameParts(QWidget* window, FrameParts parts);

}  // namespace zrk
