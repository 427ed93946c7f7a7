// SPDX-License-Identifier: GPL-3.0-or-later
// The immediate exits (_exit) as Qt's Wayland platform calls them: on the
// main thread or on an event thread of its own, while the main thread runs
// the event loop or is stuck. Each ends the process with its status, and
// the switch-off has run once, on the main thread whenever that thread
// takes it.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/ExitSwitchOff.h"
#include "platform/ImmediateExit.h"

namespace zrk {
namespace {

pid_t g_mainThread = 0;
int g_runs = 0;

// Says on stderr which thread switched off, and how many times it has run.
void SayWhere() {
    ++g_runs;
    std::fprintf(stderr, syscall(SYS_gettid) == g_mainThread ? "off %d on the main thread\n" : "off %d elsewhere\n",
                 g_runs);
}

void Arm() {
    g_mainThread = static_cast<pid_t>(syscall(SYS_gettid));
    CoverImmediateExits();
}

// The main thread's event loop for a while.
void RunEventLoop(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!clock.hasExpired(ms)) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

class ImmediateExitDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ImmediateExitDeathTest, OnTheMainThreadSwitchesOffThere) {
    EXPECT_EXIT(
        {
            ExitSwitchOff guard(SayWhere);
            Arm();
            _exit(1);
        },
        ::testing::ExitedWithCode(1), "off 1 on the main thread\n$");
}

// An event thread's exit while the main thread runs its loop: the main
// thread switches off, and the process ends with the event thread's status.
TEST_F(ImmediateExitDeathTest, OnAnotherThreadIsHandedToTheMainThread) {
    EXPECT_EXIT(
        {
            ExitSwitchOff guard(SayWhere);
            Arm();
            std::thread([] { _exit(3); }).detach();
            RunEventLoop(20000);
        },
        ::testing::ExitedWithCode(3), "off 1 on the main thread\n$");
}

// The same exit on two threads at once (Qt's main thread and its event
// thread both find the connection broken): one switch-off, run to its end.
TEST_F(ImmediateExitDeathTest, OnTwoThreadsAtOnceSwitchesOffOnce) {
    EXPECT_EXIT(
        {
            ExitSwitchOff guard([] {
                SayWhere();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                std::fprintf(stderr, "all off\n");
            });
            Arm();
            std::thread([] { _exit(1); }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            _exit(1);
        },
        ::testing::ExitedWithCode(1), "off 1 on the main thread\nall off\n$");
}

// A main thread that takes no events (stuck): the exiting thread waits a
// few seconds for it, then switches off itself.
TEST_F(ImmediateExitDeathTest, WithTheMainThreadStuckSwitchesOffOnTheExitingThread) {
    EXPECT_EXIT(
        {
            ExitSwitchOff guard(SayWhere);
            Arm();
            std::thread([] { _exit(4); }).detach();
            std::this_thread::sleep_for(std::chrono::seconds(20));
        },
        ::testing::ExitedWithCode(4), "off 1 elsewhere\n$");
}

// A child made by fork ends at once: the switch-off is the parent's.
TEST_F(ImmediateExitDeathTest, InAForkedChildEndsAtOnce) {
    EXPECT_EXIT(
        {
            ExitSwitchOff guard(SayWhere);
            Arm();
            const pid_t child = fork();
            if (child == 0) _exit(6);
            int status = 0;
            waitpid(child, &status, 0);
            std::fprintf(stderr, "child ended with %d\n", WEXITSTATUS(status));
            std::fflush(stderr);
            std::quick_exit(5);
        },
        ::testing::ExitedWithCode(5), "child ended with 6\noff 1 on the main thread\n$");
}

}  // namespace
}  // namespace zrk
