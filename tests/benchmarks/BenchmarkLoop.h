// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks of remote control share: a client's work on a thread
// of its own while the event loop serves, and percentiles of the figures.
#pragma once

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include <QCoreApplication>

namespace zrk::bench {

// The value below which the share `p` (0 to 1) of `v` lies; 0 for none.
inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size() - 1) + 0.5))];
}

// Runs `work` on a thread while the event loop serves, then returns.
inline void OffLoop(QCoreApplication& app, const std::function<void()>& work) {
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&app, [&app] { app.quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
}

}  // namespace zrk::bench
