// SPDX-License-Identifier: GPL-3.0-or-later
// Every window is laid out in the pixels of its design, 120 to the inch, and
// shown at the screen's density: sizes, places and font sizes go through
// here on their way to the screen. The density is that of the device pixels:
// a desktop at 120 dpi (or at 125 %) is 96 logical dots per inch at a device
// pixel ratio of 1.25, which is the design's own density.
#pragma once

#include <QFont>

class QWidget;

namespace zrk {

// Device pixels per logical pixel of the primary screen.
double DevicePixelRatio();
// Device pixels per design pixel: logical density times device pixel ratio,
// over 120.
double DesignScale();
// Whether one design pixel is one device pixel, so that pictures of the
// design show pixel for pixel.
bool AtDesignDensity();
// A design length in the screen's logical pixels (those widgets are placed
// in), rounded.
int Scaled(int designPixels);

// A face of the design at a design pixel size, never below one screen pixel.
// Arial and MS Sans Serif of the design are Liberation Sans on this desktop.
QFont DesignFont(int pixelSize, bool bold = false, bool italic = false, const char* family = "Liberation Sans");
// The window system font of the design, a narrow bold sans.
QFont SystemFont(int pixelSize);

// Sets a widget's geometry from its design place and size. The four edges
// are scaled, so that controls that touch in the design (labels right on
// their fields) still touch and never overlap on the screen.
void PlaceDesign(QWidget* widget, int left, int top, int width, int height);

}  // namespace zrk
