// SPDX-License-Identifier: GPL-3.0-or-later
// The pace of a window timer that runs on a schedule of its own rather than
// from one restart to the next: each event has its moment on a monotonic
// clock (the last moment plus the period), and the timer is armed for
// whatever time is left until then. The period is the timer's interval as
// set from outside (110 ms for Timer1); the interval it is armed with is
// told apart and never taken for the period.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

#include <QTimer>

namespace zrk {

class TimerPace {
public:
    using Clock = std::chrono::steady_clock;

    std::chrono::milliseconds Period(const QTimer& timer) {
        if (timer.interval() != armedMs_) periodMs_ = timer.interval();
        return std::chrono::milliseconds(std::max(periodMs_, 1));
    }

    // The moment this event was meant for when it came within `early` before
    // it or less than a period after it; otherwise (the first event, one run
    // by hand, one after a stand-still) now, and the schedule starts again.
    Clock::time_point Served(Clock::time_point now, std::chrono::milliseconds period, Clock::duration early) {
        if (next_ && now + early >= *next_ && now < *next_ + period) return *next_;
        return now;
    }

    // Arms `timer` to come `ahead` before `moment`: the timer counts whole
    // milliseconds and may come up to one late.
    void Arm(QTimer& timer, Clock::time_point moment, Clock::duration ahead) {
        Period(timer);  // taken before the interval changes
        next_ = moment;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(moment - ahead - Clock::now());
        armedMs_ = static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
        timer.start(armedMs_);
    }

    std::optional<Clock::time_point> Next() const { return next_; }

private:
    int periodMs_ = 0;
    int armedMs_ = -1;
    std::optional<Clock::time_point> next_;
};

}  // namespace zrk
