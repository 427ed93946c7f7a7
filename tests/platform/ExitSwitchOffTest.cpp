// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <csignal>
#include <exception>

#include "platform/AbortSwitchOff.h"
#include "platform/ExitSwitchOff.h"

namespace zrk {
namespace {

// Checks that the function given to an ExitSwitchOff runs when the process ends by std::exit or
// std::quick_exit while the guard lives, and not once the guard is gone. Each case exits in a
// child process, whose status and standard error EXPECT_EXIT compares.
void SayOff() {
    const char text[] = "lines off\n";
    // Written straight to the descriptor, since quick_exit does not flush stdio buffers. The final
    // null byte is left out.
    [[maybe_unused]] ssize_t n = write(2, text, sizeof text - 1);
}

TEST(ExitSwitchOffDeathTest, RunsOnStdExit) {
    EXPECT_EXIT(
        {
            ExitSwitchOff guard(SayOff);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "lines off");
}

TEST(ExitSwitchOffDeathTest, RunsOnQuickExit) {
    EXPECT_EXIT(
        {
            ExitSwitchOff guard(SayOff);
            std::quick_exit(4);
        },
        ::testing::ExitedWithCode(4), "lines off");
}

// Once its objects have gone, an exit does not call into them.
TEST(ExitSwitchOffDeathTest, NotAfterItsEnd) {
    // A call to the dead guard's function would abort, and a death by signal does not match
    // ExitedWithCode(5).
    EXPECT_EXIT(
        {
            { ExitSwitchOff guard([] { std::abort(); }); }
            std::exit(5);
        },
        ::testing::ExitedWithCode(5), "");
}

void SayCardOff(void*) {
    const char text[] = "card off\n";
    [[maybe_unused]] ssize_t n = write(2, text, sizeof text - 1);
}

// As for an exception nobody catches: every link's switch-off, then the card's
// from the abort that follows.
TEST(AbortSwitchOffDeathTest, TerminateRunsTheExitSwitchOffThenTheCards) {
    EXPECT_EXIT(
        {
            ExitSwitchOff guard(SayOff);
            InstallAbortSwitchOff(SayCardOff, nullptr);
            std::terminate();
        },
        ::testing::KilledBySignal(SIGABRT), "lines off\ncard off");
}

TEST(AbortSwitchOffDeathTest, AnAbortSwitchesTheCardOff) {
    EXPECT_EXIT(
        {
            InstallAbortSwitchOff(SayCardOff, nullptr);
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "card off");
}

}  // namespace
}  // namespace zrk
