#include "platform/Desktop.h"

#include <cmath>
#include <utility>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace zrk {
namespace {
std::function<void()>& BeepHandler() {
    static std::function<void()> handler;
    return handler;
}
}  // namespace

void Beep() {
    if (BeepHandler()) BeepHandler()();
    else QApplication::beep();
}

void SetBeepHandler(std::function<void()> handler) { BeepHandler() = std::move(handler); }

double DesignScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return dpi / 120.0;
}

int Scaled(int designPixels) { return static_cast<int>(std::lround(designPixels * DesignScale())); }

}  // namespace zrk
