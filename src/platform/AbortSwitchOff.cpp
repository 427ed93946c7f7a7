// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AbortSwitchOff.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "platform/ExitSwitchOff.h"

namespace zrk {
namespace {

std::atomic<CardLinesOff> g_cardLinesOff{nullptr};
std::atomic<void*> g_context{nullptr};
std::atomic_flag g_cardDone = ATOMIC_FLAG_INIT;

void SwitchCardOff() {
    if (g_cardDone.test_and_set()) return;
    if (const CardLinesOff off = g_cardLinesOff.load()) off(g_context.load());
}

void OnAbort(int) {
    SwitchCardOff();
    // SA_RESETHAND has put the default action back: the abort goes on.
    std::raise(SIGABRT);
}

[[noreturn]] void OnTerminate() {
    static std::atomic_flag once = ATOMIC_FLAG_INIT;
    if (!once.test_and_set()) {
        // A failing switch-off (memory may have run out) still ends in the
        // abort below, whose handler switches the card off.
        try {
            RunExitSwitchOffNow();
        } catch (...) {
        }
    }
    std::abort();
}

}  // namespace

void InstallAbortSwitchOff(CardLinesOff cardLinesOff, void* context) {
    g_context.store(context);
    g_cardLinesOff.store(cardLinesOff);
    static const bool installed = [] {
        std::set_terminate(OnTerminate);
        struct sigaction sa {};
        sa.sa_handler = OnAbort;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(SIGABRT, &sa, nullptr);
        return true;
    }();
    (void)installed;
}

}  // namespace zrk
