// SPDX-License-Identifier: GPL-3.0-or-later
// The station bus in the main window on the simulated card, as the program
// runs it, with a Mosquitto broker of its own on a loopback port:
//  - command -> motor line on: a client publishes {"azimuth":…} on
//    rotor/1/command at a random point of the tick and times until the card
//    sees the brake released and a motor line on (median, p99, max), then
//    stops the rotor over the bus, lets the brake rest and goes again;
//  - the control-tick period at rest, and while the client floods the
//    station filter (MqttStation) with other stations' states at a given
//    rate (default 10,000 messages a second, over 100 stations).
//
//   station_bus_benchmark [TURNS] [FLOOD_SECONDS] [RATE]   (default 40, 10, 10000)
#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "TickTiming.h"
#include "app/Heartbeat.h"
#include "control/RotorControl.h"
#include "io/ProgramDrives.h"
#include "platform/SimulatedCard.h"
#include "remote/MqttLink.h"
#include "ui/MainWindow.h"

namespace {

using zrk::bench::Clock;
using zrk::bench::Percentile;
using zrk::bench::TimedPorts;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Print(const char* what, const std::vector<double>& ms) {
    std::printf("%-38s n=%-6zu median %8.3f  p99 %8.3f  max %8.3f ms\n", what, ms.size(), Percentile(ms, 0.5),
                Percentile(ms, 0.99), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
}

struct Lines {
    std::atomic<bool> brakeReleased{false};
    std::atomic<bool> motorOn{false};
    std::atomic<int64_t> releasedAt{0};
    std::atomic<int64_t> motorAt{0};
};

int64_t Now() { return Clock::now().time_since_epoch().count(); }

template <class Condition>
bool WaitUntil(Condition condition, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The client's side: a plain libmosquitto client with its own loop thread.
class Publisher {
public:
    explicit Publisher(quint16 port) : mosq_(mosquitto_new(nullptr, true, nullptr)) {
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        ok_ = mosquitto_connect(mosq_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
              mosquitto_loop_start(mosq_) == MOSQ_ERR_SUCCESS;
    }
    ~Publisher() {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }
    bool Ok() const { return ok_; }
    bool Send(const std::string& topic, const std::string& payload, int qos = 1) {
        return mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                                 false) == MOSQ_ERR_SUCCESS;
    }

private:
    mosquitto* mosq_;
    bool ok_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const int turns = argc > 1 ? std::atoi(argv[1]) : 40;
    const int floodSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 10000;
    QApplication app(argc, argv);
    mosquitto_lib_init();

    // The broker: anonymous, on a free loopback port, no persistence.
    QTemporaryDir dir;
    const quint16 port = FreePort();
    {
        QFile conf(dir.filePath("mosquitto.conf"));
        if (!conf.open(QIODevice::WriteOnly)) return 1;
        conf.write(QStringLiteral("user root\npersistence false\nallow_anonymous true\nlistener %1 127.0.0.1\n"
                                  "log_type error\nmax_queued_messages 100000\n")
                       .arg(port)
                       .toUtf8());
    }
    QProcess broker;
    broker.setStandardErrorFile(dir.filePath("broker.log"));
    broker.start("mosquitto", {"-c", dir.filePath("mosquitto.conf")});
    if (!broker.waitForStarted(10000)) {
        std::fprintf(stderr, "mosquitto does not start\n");
        return 1;
    }
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(100)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    zrk::RotorTable table;
    zrk::LinkSettings links;
    auto& s = table.Slot(1);
    s.Name = "HF beam";
    s.Enabled = true;
    s.RotationRange = 360;
    s.Smooth = 0;
    s.MinimumDelta = 3;
    s.BreakTime = 2;
    s.ReverseControl = false;
    zrk::BuildCalibration(table);
    table.AcceptRemote = true;
    links.MqttControl = true;
    links.MqttBroker = "127.0.0.1:" + std::to_string(port);
    links.MqttTopic = "bench/own";
    links.MqttStation = "bench/+";

    zrk::SimulatedCard card(table.InputPort, table.OutputPort, table.InitPort);
    card.SetLogLimit(0);
    card.Rotator(1).speedDegPerSec = 60;
    Lines lines;
    card.SetLineObserver([&lines](int slot, const zrk::SimulatedRotator& r) {
        if (slot != 1) return;
        if (r.brakeReleased && !lines.brakeReleased) lines.releasedAt = Now();
        if ((r.left || r.right) && !lines.motorOn) lines.motorAt = Now();
        lines.brakeReleased = r.brakeReleased;
        lines.motorOn = r.left || r.right;
    });
    TimedPorts ports(card);
    zrk::MainWindowServices services;
    services.simulatedCard = true;
    zrk::ProgramDrives drives(table, ports);
    zrk::Heartbeat heartbeat(table, drives);
    zrk::TForm1 window(heartbeat, services);
    window.FormCreate();
    window.show();
    std::atomic<bool> connected{false};
    zrk::MqttLink bus(table, links, [&connected](const std::string& line) {
        if (line.find("connected") != std::string::npos) connected = true;
    });
    heartbeat.SetAfterTick([&bus] { bus.AfterTick(); });
    QString error;
    if (!bus.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }

    std::vector<double> released, motor, quietTicks, floodTicks;
    size_t floodMessages = 0;
    size_t stationsSeen = 0;
    uint64_t dropped = 0;
    std::atomic<bool> failed{false};
    const int brakeTicks = s.BreakTime;
    std::thread client([&] {
        Publisher pub(port);
        if (!pub.Ok() || !WaitUntil([&] { return connected.load(); }, 10000)) {
            failed = true;
        }
        std::mt19937 random(32);
        std::uniform_int_distribution<int> phaseUs(0, 110000);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (int i = 0; i < turns && !failed; ++i) {
            const int azimuth = i % 2 == 0 ? 300 : 60;
            std::this_thread::sleep_for(std::chrono::microseconds(phaseUs(random)));
            const int64_t sent = Now();
            pub.Send("bench/own/rotor/1/command", "{\"azimuth\":" + std::to_string(azimuth) + "}");
            if (!WaitUntil([&] { return lines.motorOn.load(); }, 5000)) {
                failed = true;
                break;
            }
            released.push_back(Ms(Clock::duration(lines.releasedAt - sent)));
            motor.push_back(Ms(Clock::duration(lines.motorAt - sent)));
            pub.Send("bench/own/rotor/1/command", "{\"stop\":true}");
            if (!WaitUntil([&] { return !lines.brakeReleased.load(); }, 5000)) failed = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(110 * (brakeTicks + 1)));
        }

        QMetaObject::invokeMethod(&app, [&] { ports.reads.clear(); }, Qt::BlockingQueuedConnection);
        std::this_thread::sleep_for(std::chrono::seconds(floodSeconds));
        QMetaObject::invokeMethod(
            &app,
            [&] {
                for (size_t k = 1; k < ports.reads.size(); ++k) quietTicks.push_back(Ms(ports.reads[k] - ports.reads[k - 1]));
                ports.reads.clear();
            },
            Qt::BlockingQueuedConnection);
        // Other stations' states, `rate` a second in bursts every millisecond.
        const int perMs = std::max(1, rate / 1000);
        const auto start = Clock::now();
        const auto until = start + std::chrono::seconds(floodSeconds);
        int64_t ms = 0;
        while (Clock::now() < until) {
            for (int k = 0; k < perMs; ++k, ++floodMessages) {
                const size_t n = floodMessages;
                pub.Send("bench/s" + std::to_string(n % 100) + "/rotor/" + std::to_string(n % 4 + 1) + "/state",
                         "{\"rotor\":1,\"name\":\"beam\",\"heading\":" + std::to_string(n % 360) +
                             ",\"target\":null,\"turning\":true,\"locked\":false,\"stalled\":false,"
                             "\"noReading\":false,\"range\":360,\"centerSouth\":true,\"elevationRotor\":null}",
                         0);
            }
            std::this_thread::sleep_until(start + std::chrono::milliseconds(++ms));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        QMetaObject::invokeMethod(
            &app,
            [&] {
                for (size_t k = 1; k < ports.reads.size(); ++k) floodTicks.push_back(Ms(ports.reads[k] - ports.reads[k - 1]));
                stationsSeen = bus.Stations().Stations().size();
                dropped = bus.DroppedStationMessages();
                app.quit();
            },
            Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    bus.Stop();
    broker.kill();
    broker.waitForFinished(5000);
    if (failed) {
        std::fprintf(stderr, "a turn did not start over the bus\n");
        return 1;
    }
    std::printf("slot 1 on the simulated card, BreakTime %d ticks, control tick every 110 ms\n", int{s.BreakTime});
    Print("bus command -> brake released", released);
    Print("bus command -> motor line on", motor);
    Print("tick period at rest", quietTicks);
    Print("tick period under the flood", floodTicks);
    std::printf("flood: %zu station states published in %d s (%.0f a second); %zu stations followed (at most %zu), "
                "%llu messages dropped for want of room\n",
                floodMessages, floodSeconds, double(floodMessages) / floodSeconds, stationsSeen, zrk::kMostOtherStations,
                static_cast<unsigned long long>(dropped));
    return 0;
}
