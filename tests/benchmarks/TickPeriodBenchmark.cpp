// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the main window on the simulated card with four enabled slots for a
// while (60 s by default, or the seconds given as the first argument), with
// moves given now and then, and reports the control-tick period (median,
// 99th percentile, maximum), the CPU time used and the peak resident memory.
// With "sun" or "moon" as the second argument slot 1 follows that body the
// whole time (the moves are then given to the other slots only).
// With --map the great-circle map is open beside it, its picture 1000 x 1000,
// its data read by zrk-map-data beside this program, as in a real run.
// With "web" as the second argument the web page is served on loopback and
// as many pages as the third argument says (50 by default) hold its live
// updates open, from a thread of their own; their CPU time counts in the
// figure.
// With "badlogins" as the second argument the page needs a login
// (WebLogin=always, a password hashed as the program stores it) and a thread
// of the benchmark's own sends as many wrong logins as the third argument
// says (1,000 by default), spread evenly over the run and over 250 loopback
// source addresses, so that each source's first tries reach the password
// check rather than the wait; a right login from yet another source at the
// end shows that no one else was locked out.
// Beside it, the whole run, a thread of its own sleeps 110 ms over and over:
// the steadiness a plain timer gets on this machine at this time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include "TickTiming.h"
#include "app/Heartbeat.h"
#include "control/RotorControl.h"
#include "io/ProgramDrives.h"
#include "platform/SimulatedCard.h"
#include "remote/WebPassword.h"
#include "remote/WebServer.h"
#include "ui/MainWindow.h"
#include "ui/MapWindow.h"

namespace {

using zrk::bench::Clock;
using zrk::bench::Percentile;
using zrk::bench::TimedPorts;

// The status code of one login POST to 127.0.0.1:port sent from `source`
// (a loopback address); 0 when no answer came.
int LoginStatus(uint16_t port, const char* source, const std::string& password) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int status = 0;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
        connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        const std::string body = "password=" + password;
        const std::string request = "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char head[64] = {};
            size_t got = 0;
            while (got < 12) {
                const ssize_t n = recv(fd, head + got, sizeof head - 1 - got, 0);
                if (n <= 0) break;
                got += size_t(n);
            }
            if (got >= 12 && std::strncmp(head, "HTTP/1.1 ", 9) == 0) status = std::atoi(head + 9);
        }
    }
    close(fd);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    std::string follow;
    bool withMap = false;
    int pageCount = -1;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--map") == 0) withMap = true;
        else if (positional == 0) seconds = std::atoi(argv[i]), ++positional;
        else if (positional == 1) follow = argv[i], ++positional;
        else pageCount = std::atoi(argv[i]);
    }
    QApplication app(argc, argv);
    zrk::RotorTable table;
    zrk::LinkSettings links;
    const char* names[] = {"One", "Two", "Three", "Four"};
    for (int n = 1; n <= 4; ++n) {
        auto& s = table.Slot(n);
        s.Name = names[n - 1];
        s.Enabled = true;
        s.RotationRange = 360;
        s.Smooth = 1;
        s.MinimumDelta = 3;
        s.ReverseControl = false;
    }
    zrk::BuildCalibration(table);
    zrk::SimulatedCard card(table.InputPort, table.OutputPort, table.InitPort);
    card.SetLogLimit(0);
    TimedPorts ports(card);
    zrk::MainWindowServices services;
    services.simulatedCard = true;
    zrk::ProgramDrives drives(table, ports);
    zrk::Heartbeat heartbeat(table, drives);
    zrk::TForm1 window(heartbeat, services);
    window.FormCreate();
    window.show();
    if (follow == "sun" || follow == "moon")
        window.findChild<QAction*>(follow == "sun" ? "FollowSun1" : "FollowMoon1")->trigger();
    if (withMap) {
        window.Map1Click();
        zrk::TMapWindow* map = window.MapWindow();
        // Twice: the rows under the picture depend on the window's width.
        for (int k = 0; k < 2; ++k) map->resize(map->size() + (QSize(1000, 1000) - map->View()->size()));
        map->FinishLoading();
        QCoreApplication::processEvents();
        map->View()->FinishBase();
        std::printf("map open, picture %d x %d\n", map->View()->width(), map->View()->height());
    }

    const bool badLogins = follow == "badlogins";
    if (pageCount < 0) pageCount = badLogins ? 1000 : 50;
    zrk::WebServer web(table, links);
    heartbeat.SetAfterTick([&web] { web.AfterTick(); });
    std::thread loginsThread;
    std::atomic<int> refused{0}, slowed{0}, other{0};
    std::atomic<bool> loginsDone{false};
    double loginsSeconds = 0;
    int rightLogin = 0;
    if (badLogins) {
        links.WebControl = true;
        links.WebPort = 0;
        links.webLogin = zrk::WebLogin::Always;
        links.WebPassword = zrk::HashWebPassword("right horse");
        QString error;
        if (!web.Start(&error)) {
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
            return 1;
        }
        const uint16_t port = web.ListeningPort();
        const int count = pageCount;
        loginsThread = std::thread([port, count, seconds, &refused, &slowed, &other, &loginsDone, &loginsSeconds] {
            const auto start = Clock::now();
            // The last tenth of the run is left free of tries for the right login.
            const auto spacing = std::chrono::duration<double>(seconds * 0.9 / std::max(count, 1));
            for (int i = 0; i < count; ++i) {
                std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(spacing * i));
                const std::string source = "127.0.1." + std::to_string(1 + i % 250);
                const int status = LoginStatus(port, source.c_str(), "guess" + std::to_string(i));
                if (status == 401) ++refused;
                else if (status == 429) ++slowed;
                else ++other;
            }
            loginsSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            loginsDone = true;
        });
    }
    QThread pagesThread;
    std::vector<QWebSocket*> pages;
    std::atomic<long> messages{0};
    if (follow == "web") {
        links.WebControl = true;
        links.WebPort = 0;
        QString error;
        if (!web.Start(&error)) {
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
            return 1;
        }
        const int count = pageCount;
        const quint16 port = web.ListeningPort();
        pagesThread.start();
        for (int i = 0; i < count; ++i) {
            auto* page = new QWebSocket(QStringLiteral("http://127.0.0.1:%1").arg(port));
            page->moveToThread(&pagesThread);
            QObject::connect(page, &QWebSocket::textMessageReceived, page, [&messages](const QString&) { ++messages; });
            QMetaObject::invokeMethod(page, [page, port] {
                page->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
            });
            pages.push_back(page);
        }
    }

    std::mt19937 random(42);
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, [&] {
        int16_t r;
        uint16_t o, i;
        const int slot = window.Following() ? 2 + int(random() % 3) : 1 + int(random() % 4);
        zrk::RotorCommand(table, uint8_t(slot), zrk::kMove, uint16_t(random() % 361), r, o, i);
    });
    mover.start(3000);

    std::atomic<bool> sleeperDone{false};
    std::vector<double> sleeperPeriods;
    std::thread sleeper([&] {
        Clock::time_point last = Clock::now();
        while (!sleeperDone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(110));
            const Clock::time_point now = Clock::now();
            sleeperPeriods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
    });

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    bool followingAtEnd = false;
    QString statusAtEnd;
    QTimer::singleShot(seconds * 1000, &app, [&] {
        if (badLogins) {
            // The logins are answered from the checking thread, through the
            // event loop: let the loop turn while they are waited for.
            while (!loginsDone) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::atomic<int> status{0};
            std::atomic<bool> done{false};
            std::thread right([&] {
                status = LoginStatus(web.ListeningPort(), "127.0.0.1", "right+horse");
                done = true;
            });
            while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            right.join();
            rightLogin = status;
        }
        followingAtEnd = window.Following().has_value();
        statusAtEnd = window.StatusText();
        app.quit();
    });
    app.exec();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    sleeperDone = true;
    sleeper.join();
    const int openPages = web.SocketCount();
    if (loginsThread.joinable()) loginsThread.join();
    for (QWebSocket* page : pages) QMetaObject::invokeMethod(page, [page] { delete page; }, Qt::BlockingQueuedConnection);
    pagesThread.quit();
    pagesThread.wait();

    std::vector<double> periods;
    for (size_t i = 1; i < ports.reads.size(); ++i)
        periods.push_back(std::chrono::duration<double, std::milli>(ports.reads[i] - ports.reads[i - 1]).count());
    if (periods.empty()) {
        std::fprintf(stderr, "no ticks\n");
        return 1;
    }
    auto cpu = [](const rusage& u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double cpuSeconds = cpu(after) - cpu(before);
    std::printf("ticks: %zu in %d s\n", periods.size() + 1, seconds);
    std::printf("tick period ms: median %.3f  p99 %.3f  max %.3f\n", Percentile(periods, 0.5),
                Percentile(periods, 0.99), *std::max_element(periods.begin(), periods.end()));
    if (!sleeperPeriods.empty())
        std::printf("plain 110 ms sleep loop period ms: median %.3f  p99 %.3f  max %.3f\n",
                    Percentile(sleeperPeriods, 0.5), Percentile(sleeperPeriods, 0.99),
                    *std::max_element(sleeperPeriods.begin(), sleeperPeriods.end()));
    if (follow == "sun" || follow == "moon")
        std::printf("following: %s, still at the end: %s (%s)\n", follow.c_str(), followingAtEnd ? "yes" : "no",
                    statusAtEnd.simplified().toLocal8Bit().constData());
    if (badLogins)
        std::printf("wrong logins: %d sent in %.1f s, %d refused (401), %d slowed (429), %d other; "
                    "right login after them: %d\n",
                    pageCount, loginsSeconds, refused.load(), slowed.load(), other.load(), rightLogin);
    if (follow == "web")
        std::printf("web pages open: %d, live updates received: %ld\n", openPages, messages.load());
    std::printf("cpu: %.3f s (%.3f %% of one core)\n", cpuSeconds, 100.0 * cpuSeconds / seconds);
    std::printf("peak resident memory: %.1f MB\n", double(after.ru_maxrss) / 1024.0);
    return 0;
}
