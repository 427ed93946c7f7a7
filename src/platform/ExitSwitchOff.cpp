// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ExitSwitchOff.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace zrk {
namespace {

enum class Stage { None, Pending, Running, Done };

// Never destroyed: the exit handlers run among the destructors of other
// statics, in an order this file does not control.
struct SwitchOffState {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> function;
    Stage stage = Stage::None;
    // The process and thread that set it, and the thread that runs it.
    pid_t process = 0;
    pid_t owner = 0;
    pid_t runner = 0;
};

SwitchOffState& State() {
    static auto* state = new SwitchOffState;
    return *state;
}

pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Taken out before it runs: a second exit from inside it finds nothing left
// to do; one from another thread at the same time waits until it has run.
void RunSwitchOff() {
    SwitchOffState& s = State();
    std::unique_lock lock(s.mutex);
    if (s.process != getpid()) return;
    const pid_t self = ThisThread();
    if (s.stage == Stage::Running && s.runner == self) return;
    s.changed.wait(lock, [&s] { return s.stage != Stage::Running; });
    if (s.stage != Stage::Pending) return;
    s.stage = Stage::Running;
    s.runner = self;
    std::function<void()> switchOff = std::exchange(s.function, nullptr);
    lock.unlock();
    // The stage says Done even when the function throws (the terminate
    // handler's way out then goes on to the abort).
    struct MarkDone {
        SwitchOffState& s;
        ~MarkDone() {
            std::lock_guard guard(s.mutex);
            s.stage = Stage::Done;
            s.changed.notify_all();
        }
    } done{s};
    if (switchOff) switchOff();
}

}  // namespace

void RunExitSwitchOffNow() { RunSwitchOff(); }

bool ExitSwitchOffPending() {
    SwitchOffState& s = State();
    std::lock_guard lock(s.mutex);
    return s.process == getpid() && s.stage == Stage::Pending;
}

bool OnExitSwitchOffThread() {
    SwitchOffState& s = State();
    std::lock_guard lock(s.mutex);
    return s.owner == ThisThread();
}

bool WaitForExitSwitchOffToBegin(std::chrono::milliseconds wait) {
    SwitchOffState& s = State();
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, wait, [&s] { return s.stage != Stage::Pending; });
}

ExitSwitchOff::ExitSwitchOff(std::function<void()> switchOff) {
    static const bool registered = [] {
        std::atexit(RunSwitchOff);
        std::at_quick_exit(RunSwitchOff);
        return true;
    }();
    (void)registered;
    SwitchOffState& s = State();
    std::lock_guard lock(s.mutex);
    s.function = std::move(switchOff);
    s.stage = Stage::Pending;
    s.process = getpid();
    s.owner = ThisThread();
}

ExitSwitchOff::~ExitSwitchOff() {
    SwitchOffState& s = State();
    std::unique_lock lock(s.mutex);
    // An exit on another thread may be running it: the objects it uses stay
    // until it has run.
    s.changed.wait(lock, [&s] { return s.stage != Stage::Running || s.runner == ThisThread(); });
    s.function = nullptr;
    if (s.stage == Stage::Pending) s.stage = Stage::None;
    s.changed.notify_all();
}

}  // namespace zrk
