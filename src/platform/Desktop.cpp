// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Desktop.h"

#include <utility>

#include <QApplication>

namespace zrk {
namespace {
// Beep runs the handler kept in a function-local static, made on first use; while it is empty,
// Qt's own beep sounds.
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

}  // namespace zrk
