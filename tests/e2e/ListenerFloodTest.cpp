// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's listeners flooded from loopback, as any web page the
// operator has open could do: requests of hundreds of MiB before any login
// leave the program's memory as it was, and more connections to the web page
// than the program has descriptors for leave the rotctl ports and the page
// itself answering, during the flood and after it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "e2e/ProgramHarness.h"
#include "support/SignalProcess.h"

namespace zrk {
namespace {

using test::DemoSettings;
using test::ProgramHarness;

constexpr qint64 kMiB = 1024 * 1024;

// A field of /proc/PID/status in bytes (VmRSS, VmHWM), 0 where unknown.
qint64 StatusBytes(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ":"))
            return line.mid(field.size() + 1).trimmed().split(' ').front().toLongLong() * 1024;
    }
    return 0;
}

// The descriptors the process holds now.
int OpenDescriptors(qint64 pid) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    return static_cast<int>(fds.entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// The processor time the process has used, user and system.
double CpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    const long long ticks = fields[11].toLongLong() + fields[12].toLongLong();  // utime, stime
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A port p with p + 2 free as well: slots 1 and 2 listen there.
quint16 FreePortPair() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        QTcpServer second;
        if (!first.listen(QHostAddress::LocalHost, 0)) continue;
        const quint16 port = first.serverPort();
        if (port < 65533 && second.listen(QHostAddress::LocalHost, port + 2)) return port;
    }
    return 0;
}

// A loopback connection, made at once (non-blocking) or waited for.
int Connect(quint16 port, bool wait) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `bytes`; false once the program has closed, or took nothing for 10 s.
bool SendAll(int fd, const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 10000) <= 0 || (p.revents & (POLLERR | POLLHUP)) != 0) return false;
        const ssize_t n =
            ::send(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        at += n;
    }
    return true;
}

// One request on a connection of its own and what came back until the
// program closed it or `ends` holds (nothing when no connection was had).
QByteArray Ask(quint16 port, const QByteArray& request, const std::function<bool(const QByteArray&)>& ends) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return {};
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray reply;
    while (!ends(reply) && socket.waitForReadyRead(5000)) reply += socket.readAll();
    return reply;
}

QByteArray AskSlot(quint16 port, const QByteArray& line) {
    return Ask(port, line + "\n", [](const QByteArray& r) { return r.endsWith('\n'); });
}

QByteArray Get(quint16 port, const QByteArray& path) {
    return Ask(port,
               "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                   "\r\nConnection: close\r\n\r\n",
               [](const QByteArray& r) { return r.contains("\r\n\r\n"); });
}

// Waits until the program serves its slots and its web page.
bool WaitUntilListening(ProgramHarness& h) {
    return h.WaitFor([&] { return h.Stderr().contains("simulated card stands in") &&
                                  h.Stderr().contains("the web page is served on"); },
                     15000);
}

void CloseAndCheck(ProgramHarness& h) {
    ASSERT_EQ(h.Process().state(), QProcess::Running) << "the program died\n" << h.Stderr().toStdString();
    SignalProcess(h.Process(), SIGTERM);
    ASSERT_TRUE(h.Process().waitForFinished(20000)) << h.Stderr().toStdString();
    EXPECT_EQ(h.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(h.Process().exitCode(), 0) << h.Stderr().toStdString();
}

// Four POST bodies of 256 MiB, a header of 256 MiB and a rotctl line of
// 256 MiB, all at once and before any login: the program keeps a few KiB
// of each, stops reading them, and closes them.
TEST(ListenerFloods, RequestsOfHundredsOfMebibytesLeaveTheMemoryAsItWas) {
    const quint16 port = FreePortPair();
    const quint16 webPort = test::FreePort();
    ASSERT_NE(port, 0);
    ProgramHarness h(DemoSettings(
        QStringLiteral("NetworkControl=1\nNetworkPort=%1\nWebControl=1\nWebPort=%2").arg(port).arg(webPort)));
    h.Start();
    ASSERT_TRUE(WaitUntilListening(h)) << h.Stderr().toStdString();
    ASSERT_TRUE(Get(webPort, "/").startsWith("HTTP/1.1 200")) << h.Stderr().toStdString();
    const qint64 pid = h.Process().processId();
    const qint64 before = StatusBytes(pid, "VmRSS");
    const qint64 highBefore = StatusBytes(pid, "VmHWM");
    ASSERT_GT(before, 0);

    const QByteArray filler(static_cast<qsizetype>(kMiB), 'a');
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(webPort) + "\r\n";
    struct Flood {
        quint16 port;
        QByteArray head;
    };
    std::vector<Flood> floods;
    for (int i = 0; i < 4; ++i)
        floods.push_back({webPort, "POST /api/rotors/1/move HTTP/1.1\r\n" + host +
                                       "Content-Type: application/json\r\nContent-Length: 268435456\r\n\r\n"});
    floods.push_back({webPort, "GET / HTTP/1.1\r\n" + host + "X-Filler: "});
    floods.push_back({port, "P "});
    std::vector<std::thread> senders;
    std::atomic<int> finished{0};
    std::vector<char> cutShort(floods.size(), 0);
    for (size_t i = 0; i < floods.size(); ++i) {
        senders.emplace_back([&, i] {
            const int fd = Connect(floods[i].port, true);
            bool taken = fd >= 0 && SendAll(fd, floods[i].head);
            for (qint64 sent = 0; taken && sent < 256 * kMiB; sent += filler.size()) taken = SendAll(fd, filler);
            cutShort[i] = fd >= 0 && !taken;
            if (fd >= 0) ::close(fd);
            ++finished;
        });
    }
    qint64 peak = before;
    h.WaitFor(
        [&] {
            peak = std::max(peak, StatusBytes(pid, "VmRSS"));
            return finished == static_cast<int>(floods.size());
        },
        180000);
    for (auto& s : senders) s.join();
    // A peak between two looks shows in the high-water mark, where it rose.
    if (const qint64 high = StatusBytes(pid, "VmHWM"); high > highBefore) peak = std::max(peak, high);
    std::fprintf(stderr, "resident memory: %lld MiB before, %lld MiB at most under the flood\n", before / kMiB,
                 peak / kMiB);

    EXPECT_LT(peak - before, 64 * kMiB) << "the program kept " << (peak - before) / kMiB << " MiB";
    for (size_t i = 0; i < floods.size(); ++i) EXPECT_TRUE(cutShort[i]) << "flood " << i << " was read to its end";
    EXPECT_TRUE(Get(webPort, "/").startsWith("HTTP/1.1 200")) << h.Stderr().toStdString();
    EXPECT_EQ(AskSlot(port, "_"), "ZRK Rotator rotor 1: HF beam\n");
    CloseAndCheck(h);
}

// 1100 connections to the web page with the program limited to 1024
// descriptors: the page holds a share of them and closes the rest, the
// rotctl ports answer throughout, the page answers a newcomer in the place
// of a connection idle long enough, and every port answers after the flood.
TEST(ListenerFloods, MoreWebConnectionsThanDescriptorsLeaveEveryPortAnswering) {
    constexpr int kFlood = 1100;
    constexpr int kProgramDescriptors = 1024;
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_cur < kFlood + 256) {
        own.rlim_cur = std::min<rlim_t>(own.rlim_max, kFlood + 256);
        ::setrlimit(RLIMIT_NOFILE, &own);
    }
    if (own.rlim_cur < kFlood + 256) GTEST_SKIP() << "the test needs " << kFlood + 256 << " descriptors of its own";
    if (QStandardPaths::findExecutable("prlimit").isEmpty()) GTEST_SKIP() << "needs prlimit (util-linux)";

    const quint16 port = FreePortPair();
    const quint16 webPort = test::FreePort();
    ASSERT_NE(port, 0);
    ProgramHarness h(DemoSettings(
        QStringLiteral("NetworkControl=1\nNetworkPort=%1\nWebControl=1\nWebPort=%2").arg(port).arg(webPort)));
    h.StartUnder({"prlimit", QStringLiteral("--nofile=%1:%1").arg(kProgramDescriptors), "--"});
    ASSERT_TRUE(WaitUntilListening(h)) << h.Stderr().toStdString();
    ASSERT_EQ(AskSlot(port, "_"), "ZRK Rotator rotor 1: HF beam\n");
    const qint64 pid = h.Process().processId();
    const int descriptorsBefore = OpenDescriptors(pid);

    // One after another, each made once the program's listen queue has
    // room for it; the flood ends early where the program takes no more.
    const double cpuBefore = CpuSeconds(pid);
    std::vector<int> flood;
    int made = 0;
    for (int stalled = 0; static_cast<int>(flood.size()) < kFlood && stalled < 5;) {
        const int fd = Connect(webPort, false);
        ASSERT_GE(fd, 0);
        flood.push_back(fd);
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        const bool connected =
            ::poll(&p, 1, 1000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        made += connected ? 1 : 0;
        stalled = connected ? 0 : stalled + 1;
    }
    // Until the program has taken every connection, holding it or closing
    // it (the flood sends nothing: what a connection hears is its end), or
    // has run out of descriptors.
    std::vector<pollfd> watched;
    for (const int fd : flood) watched.push_back({fd, POLLIN, 0});
    int mostDescriptors = descriptorsBefore;
    h.WaitFor(
        [&] {
            ::poll(watched.data(), watched.size(), 0);
            const auto closed =
                std::count_if(watched.begin(), watched.end(), [](const pollfd& p) { return p.revents != 0; });
            const int open = OpenDescriptors(pid);
            mostDescriptors = std::max(mostDescriptors, open);
            return open - descriptorsBefore + closed >= made || open >= kProgramDescriptors - 8;
        },
        60000);
    EXPECT_EQ(AskSlot(port, "_"), "ZRK Rotator rotor 1: HF beam\n") << "rotor 1's port during the flood";
    EXPECT_EQ(AskSlot(port + 2, "_"), "ZRK Rotator rotor 2: VHF yagi\n") << "rotor 2's port during the flood";
    bool pageServed = false;
    for (int attempt = 0; attempt < 30 && !pageServed; ++attempt) {
        pageServed = Get(webPort, "/").startsWith("HTTP/1.1 200");
        mostDescriptors = std::max(mostDescriptors, OpenDescriptors(pid));
        if (!pageServed) h.WaitFor([] { return false; }, 500);  // a pause that reads the program's output
    }
    EXPECT_TRUE(pageServed) << "the page during the flood\n" << h.Stderr().toStdString();
    std::fprintf(stderr,
                 "%d of %zu connections made; descriptors of the program: %d before, %d at most during the flood "
                 "(limit %d); %.2f s of processor time\n",
                 made, flood.size(), descriptorsBefore, mostDescriptors, kProgramDescriptors,
                 CpuSeconds(pid) - cpuBefore);
    EXPECT_LT(mostDescriptors, kProgramDescriptors / 2) << "the page holds a share of the descriptors, not all";

    for (const int fd : flood) ::close(fd);
    EXPECT_EQ(AskSlot(port, "_"), "ZRK Rotator rotor 1: HF beam\n") << "after the flood";
    EXPECT_TRUE(Get(webPort, "/").startsWith("HTTP/1.1 200")) << "after the flood\n" << h.Stderr().toStdString();
    CloseAndCheck(h);
}

}  // namespace
}  // namespace zrk
