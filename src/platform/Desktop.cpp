// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Desktop.h"

#include <cstring>
#include <utility>

#include <QApplication>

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

void ChooseDisplaySystem(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return;
    qputenv("QT_QPA_PLATFORM", "wayland;xcb");
}

}  // namespace zrk
