// SPDX-License-Identifier: GPL-3.0-or-later
// 1,000 go-to macros sent back to back to the macro server by a client on
// its own bus connection, through the bus daemon, on a private session bus:
// every one acknowledged, none lost (else it fails), and the time per macro.
//
//   build/bin/macro_server_benchmark     (starts its own dbus-run-session)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QEventLoop>
#include <QThread>

#include "control/RotorControl.h"
#include "platform/DesktopBus.h"
#include "remote/MacroServer.h"

namespace zrk {
namespace {

constexpr int kMacros = 1000;
// A run lost or had refused a macro: the benchmark then fails.
bool someLost = false;
const QString kService = QStringLiteral("org.zrkrotator.zerodida");

// Counts what the macros ask of the window; the go-to entry moves the
// selected slot to the azimuth the macro names.
class CountingTarget : public MacroTarget {
public:
    explicit CountingTarget(RotorTable& table) : table_(table) {}
    void SelectRotor(int slot) override { table_.SelectedRotor = static_cast<uint8_t>(slot); }
    void SetEntryText(const QString& text) override { entry_ = text; }
    void GoToEntry() override {
        ++carriedOut;
        int16_t result = 0;
        uint16_t out = 0, in = 0;
        RotorCommand(table_, table_.SelectedRotor, kMove, static_cast<uint16_t>(entry_.trimmed().toInt()), result,
                     out, in);
    }
    void Activate() override {}
    long carriedOut = 0;

private:
    RotorTable& table_;
    QString entry_;
};

struct Server {
    RotorTable table;
    CountingTarget target{table};
    MacroServer server{table, target};
    Server() {
        table.AcceptRemote = true;
        table.Slot(1).Name = "Rotor";
        table.Slot(1).Enabled = true;
        table.Slot(1).RotationRange = 360;
        // As after the slot's first served tick: a slot with no reading yet
        // refuses the go-to entry's move, and the caller is told so.
        table.Slot(1).HasReading = true;
        table.Slot(1).SmoothInput = 127;
        BuildCalibration(table);
    }
};

Server& TheServer() {
    static Server server;
    return server;
}

QDBusMessage Macro(int n) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/"),
                                                       QString::fromLatin1(bus::kDdeInterface),
                                                       QStringLiteral("Execute"));
    // Alternating targets, so that every macro is a real move.
    call << QStringLiteral("ZEROdidaServer") << (n % 2 ? QStringLiteral("1   100ROT") : QStringLiteral("1   250ROT"));
    return call;
}

// Runs the client in a thread of its own while this thread serves; returns
// the number of positive answers.
long RunClient(bool pipelined) {
    long acknowledged = 0;
    QThread* client = QThread::create([&] {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
        if (pipelined) {
            std::vector<QDBusPendingCall> calls;
            calls.reserve(kMacros);
            for (int n = 0; n < kMacros; ++n) calls.push_back(bus.asyncCall(Macro(n)));
            for (auto& call : calls) {
                call.waitForFinished();
                if (!call.isError()) ++acknowledged;
            }
        } else {
            for (int n = 0; n < kMacros; ++n)
                if (bus.call(Macro(n)).type() == QDBusMessage::ReplyMessage) ++acknowledged;
        }
    });
    QEventLoop loop;
    QObject::connect(client, &QThread::finished, &loop, &QEventLoop::quit);
    client->start();
    loop.exec();
    client->wait();
    delete client;
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    return acknowledged;
}

void Run(benchmark::State& state, bool pipelined) {
    Server& s = TheServer();
    long sent = 0, acknowledged = 0;
    const long carriedBefore = s.target.carriedOut;
    for (auto _ : state) {
        acknowledged += RunClient(pipelined);
        sent += kMacros;
    }
    const long carried = s.target.carriedOut - carriedBefore;
    state.counters["acknowledged"] = double(acknowledged);
    state.counters["lost"] = double(sent - carried);
    state.counters["per_macro"] =
        benchmark::Counter(double(sent), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (acknowledged != sent || carried != sent) {
        state.SkipWithError("a macro was lost or not acknowledged");
        someLost = true;
    }
}

// All 1,000 calls in flight at once; the answers are collected afterwards.
void BM_ThousandMacrosBackToBack(benchmark::State& state) { Run(state, true); }
// One call at a time: the full round trip of each macro.
void BM_ThousandMacrosOneByOne(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_ThousandMacrosBackToBack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ThousandMacrosOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace zrk

int main(int argc, char** argv) {
    // A private bus of its own, so that no running program sees the macros.
    if (!qEnvironmentVariableIsSet("ZRK_BENCHMARK_BUS")) {
        qputenv("ZRK_BENCHMARK_BUS", "1");
        std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("dbus-run-session", args.data());
        std::perror("dbus-run-session");
        return 1;
    }
    QCoreApplication app(argc, argv);
    if (zrk::bus::ClaimServiceName(zrk::kService) != zrk::bus::NameClaim::Registered ||
        !zrk::TheServer().server.Export()) {
        std::fprintf(stderr, "cannot serve %s\n", qPrintable(zrk::kService));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return zrk::someLost ? 1 : 0;
}
