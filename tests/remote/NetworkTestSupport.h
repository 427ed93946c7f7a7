// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces for the network control tests: a host that runs the control tick
// over a simulated card with the network server on loopback ports, as the
// main window will; a plain socket client for other threads (it blocks, as
// trackers do); free ports; Hamlib's programs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/CardTick.h"
#include "control/RotorControl.h"
#include "platform/SimulatedCard.h"
#include "remote/NetworkServer.h"
#include "support/RotorFixtures.h"

namespace zrk::test {

// `count` loopback ports base, base + 2, ... that are free now (the way the
// server numbers its slots). Random, so that tests running side by side do
// not meet.
inline quint16 FreePortBase(int count) {
    static std::mt19937 rng(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 base = static_cast<quint16>(20000 + 2 * (rng() % 19000));
        bool free = true;
        for (int k = 0; k < count && free; ++k) {
            QTcpServer probe;
            free = probe.listen(QHostAddress::LocalHost, static_cast<quint16>(base + 2 * k));
        }
        if (free) return base;
    }
    ADD_FAILURE() << "no free loopback ports";
    return 0;
}

// The control tick every `tickMs` over a simulated card, and the network
// server. Simulated time advances 110 ms per tick whatever the timer's
// jitter, so the rotators move exactly as with the real 110 ms timer, only
// faster.
struct ServerHost {
    RotorTable table;
    LinkSettings links;
    SimulatedCard card{436, 438, 439};
    std::atomic<int64_t> ticks{0};
    QTimer timer;
    NetworkServer server{table, links};
    std::array<uint16_t, kSlotCount> ports{};
    // Called on the event loop after every tick, to watch the sequence.
    std::function<void()> afterTick;

    explicit ServerHost(int tickMs = 11) {
        card.SetClock([this] { return double(ticks.load()) * 0.110; });
        card.SetLogLimit(0);
        EnableWithFileDefaults(table, 1, "Tower");
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(tickMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            ++ticks;
            test::CardTick(table, card);
            server.PublishPositions();
            if (afterTick) afterTick();
        });
    }
    // Slot 2 as a 90 degree elevation rotor paired with slot 1.
    void AddElevationRotor() {
        EnableWithFileDefaults(table, 2, "Elevation");
        table.Slot(2).RotationRange = 90;
        table.NetworkElevationRotor = 2;
        card.Rotator(2).travelDeg = 90.0;
        card.Rotator(2).positionDeg = 10.0;
    }
    // Builds the calibration, starts the tick and listens from a free port on.
    void Start(const std::string& address = "127.0.0.1") {
        BuildCalibration(table);
        int enabled = 0;
        for (int slot = 1; slot <= kSlotCount; ++slot) enabled += table.Slot(slot).Enabled ? 1 : 0;
        links.NetworkControl = true;
        links.NetworkAddress = address;
        links.NetworkPort = FreePortBase(kSlotCount);
        QString error;
        ASSERT_TRUE(server.Start(&error)) << error.toStdString();
        for (int slot = 1; slot <= kSlotCount; ++slot) ports[slot - 1] = server.ListeningPort(slot);
        timer.start();
        // Let every enabled slot read its heading.
        const int64_t until = ticks + 2 * enabled + 2;
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= until; }, 5000));
    }
    // The port of `slot`, as Start found it (safe to ask from any thread).
    uint16_t Port(int slot = 1) const { return ports[static_cast<size_t>(slot - 1)]; }
    int16_t Heading(int slot = 1) const { return table.Slot(slot).Calibration[table.Slot(slot).SmoothInput]; }
    bool AtRest(int slot = 1) const {
        const RotorSlot& s = table.Slot(slot);
        return !s.TurnLeft && !s.TurnRight && s.BrakeEngaged && !s.EngageRequest && !s.ReleaseRequest;
    }
    // Waits on the event loop (ticks and server keep running) for `done`.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
        return QTest::qWaitFor(done, timeoutMs);
    }
};

// A blocking loopback client for a thread of its own.
class TestClient {
public:
    explicit TestClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;
    ~TestClient() { Close(); }

    bool Connected() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes with a reset instead of an orderly end.
    void Reset() {
        if (fd_ < 0) return;
        const linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Close();
    }
    bool Send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // One receive, as Gpredict reads a reply: nullopt when nothing came in
    // time, an empty text when the server closed the connection.
    std::optional<std::string> ReceiveOnce(int timeoutMs = 5000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return std::string();
        return std::string(buffer, static_cast<size_t>(n));
    }
    // Everything until nothing more arrives for `quietMs`, or the server
    // closes (then `closed` is set).
    std::string ReceiveUntilQuiet(int quietMs, bool* closed = nullptr, int maxMs = 10000) {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
        if (closed) *closed = false;
        while (std::chrono::steady_clock::now() < end) {
            const auto piece = ReceiveOnce(quietMs);
            if (!piece) break;
            if (piece->empty()) {
                if (closed) *closed = true;
                break;
            }
            text += *piece;
        }
        return text;
    }
    // Sends a line and collects the reply until it ends as `complete` says.
    std::string Ask(std::string_view line, const std::function<bool(const std::string&)>& complete,
                    int timeoutMs = 5000) {
        std::string text;
        if (!Send(line)) return text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!complete(text) && std::chrono::steady_clock::now() < end) {
            const auto piece = ReceiveOnce(timeoutMs);
            if (!piece || piece->empty()) break;
            text += *piece;
        }
        return text;
    }

private:
    int fd_ = -1;
};

// Whether `text` holds `lines` complete lines.
inline bool HasLines(const std::string& text, int lines) {
    return std::count(text.begin(), text.end(), '\n') >= lines;
}

// Hamlib's program `name`, or an empty text with a test failure.
inline QString HamlibProgram(const char* name) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        ADD_FAILURE() << name << " is missing: Hamlib's programs come with libhamlib-utils (scripts/install-deps)";
    return path;
}

}  // namespace zrk::test
