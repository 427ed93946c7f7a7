// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ExitSwitchOff.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace zrk {
namespace {

// Never destroyed: the exit handlers run among the destructors of other
// statics, in an order this file does not control.
std::mutex& GuardMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<void()>& SwitchOffFunction() {
    static auto* function = new std::function<void()>;
    return *function;
}

// Taken out before it runs: a second exit from inside it, or from another
// thread at the same time, finds nothing left to do.
void RunSwitchOff() {
    std::function<void()> switchOff;
    {
        std::lock_guard lock(GuardMutex());
        switchOff = std::exchange(SwitchOffFunction(), nullptr);
    }
    if (switchOff) switchOff();
}

}  // namespace

void RunExitSwitchOffNow() { RunSwitchOff(); }

ExitSwitchOff::ExitSwitchOff(std::function<void()> switchOff) {
    static const bool registered = [] {
        std::atexit(RunSwitchOff);
        std::at_quick_exit(RunSwitchOff);
        return true;
    }();
    (void)registered;
    std::lock_guard lock(GuardMutex());
    SwitchOffFunction() = std::move(switchOff);
}

ExitSwitchOff::~ExitSwitchOff() {
    std::lock_guard lock(GuardMutex());
    SwitchOffFunction() = nullptr;
}

}  // namespace zrk
