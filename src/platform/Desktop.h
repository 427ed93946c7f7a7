// Small desktop services: the system beep, and the scale from the design's
// pixels (120 per inch) to the screen's.
#pragma once

#include <functional>

namespace zrk {

// The system's default alert sound. Tests count beeps with SetBeepHandler.
void Beep();
void SetBeepHandler(std::function<void()> handler);

// Logical pixels per design pixel: the screen's logical density over 120.
double DesignScale();
// A design length in the screen's pixels, rounded.
int Scaled(int designPixels);

}  // namespace zrk
