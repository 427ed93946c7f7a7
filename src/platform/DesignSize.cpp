// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DesignSize.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace zrk {

// Converts design pixels to the logical pixels Qt places widgets in, with fonts and geometry both
// going through Scaled.
double DevicePixelRatio() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

double DesignScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return dpi * DevicePixelRatio() / 120.0;
}

bool AtDesignDensity() { return std::abs(DesignScale() - 1.0) < 0.005; }

int Scaled(int designPixels) {
    // The device pixel ratio cancels out, leaving logical dpi / 120: at 96 dpi, 100 design pixels
    // become 80.
    return static_cast<int>(std::lround(designPixels * DesignScale() / DevicePixelRatio()));
}

QFont DesignFont(int pixelSize, bool bold, bool italic, const char* family) {
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, Scaled(pixelSize)));
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

QFont SystemFont(int pixelSize) { return DesignFont(pixelSize, true, false, "Liberation Sans Narrow"); }

void PlaceDesign(QWidget* widget, int left, int top, int width, int height) {
    const int x = Scaled(left);
    const int y = Scaled(top);
    // Sizes are differences of rounded edges: at 96 dpi, left 3 and width 4 give edges 2 and 6, so
    // 4 wide, where Scaled(4) is 3.
    widget->setGeometry(x, y, Scaled(left + width) - x, Scaled(top + height) - y);
}

}  // namespace zrk
