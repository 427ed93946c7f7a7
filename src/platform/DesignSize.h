// Every window is laid out in the pixels of its design, 120 to the inch, and
// shown at the screen's density: sizes, places and font sizes go through
// here on their way to the screen.
#pragma once

#include <QFont>

class QWidget;

namespace zrk {

// Logical pixels per design pixel: the screen's logical density over 120.
double DesignScale();
// A design length in the screen's pixels, rounded.
int Scaled(int designPixels);

// A face of the design at a design pixel size, never below one screen pixel.
// Arial and MS Sans Serif of the design are Liberation Sans on this desktop.
QFont DesignFont(int pixelSize, bool bold = false, bool italic = false, const char* family = "Liberation Sans");
// The window system font of the design, a narrow bold sans.
QFont SystemFont(int pixelSize);

// Sets a widget's geometry from its design place and size, each scaled: the
// main window and the About box.
void PlaceDesign(QWidget* widget, int left, int top, int width, int height);
// The same with the four edges scaled instead, so that controls that touch in
// the design still touch and never overlap on the screen: the settings
// dialogs, whose labels sit right on their fields. At 120 dots per inch both
// give the same geometry.
void PlaceDesignEdges(QWidget* widget, int left, int top, int width, int height);

}  // namespace zrk
