// SPDX-License-Identifier: GPL-3.0-or-later
// The station bus on an MQTT broker (MqttProtocol.h says what goes over
// it), through libmosquitto. The broker is spoken to by a thread of the
// link's own: it connects, reconnects after a loss (waiting longer each
// time, up to kLongestRetry), reads and writes the socket, and hands the
// commands to the event loop, where they are carried out through the
// steering facade. The event loop never waits for the broker: a publish
// only queues the message for that thread. The state goes out from the
// heartbeat's after-tick. Losing the broker stops nothing and starts
// nothing; the window's status area says so.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <QObject>
#include <QString>

#include "control/LinkSettings.h"
#include "control/RotorTable.h"
#include "remote/MqttProtocol.h"
#include "remote/MqttStations.h"

namespace zrk {

class MqttLink : public QObject {
    Q_OBJECT

public:
    // Commands waiting for the event loop at most; more are dropped.
    static constexpr int kMostWaitingCommands = 64;
    // Commands carried out in one turn of the event loop.
    static constexpr int kCommandsPerTurn = 16;
    // Topics of other stations whose latest message waits for the next
    // tick at most; messages of further topics are dropped until then.
    static constexpr int kMostWaitingStationTopics = 1024;
    // The keep-alive the broker is asked for: a program that vanishes
    // without closing its connection is "offline" within 1.5 times this.
    static constexpr int kKeepAliveSeconds = 15;
    // The waits between tries to reach the broker.
    static constexpr std::chrono::seconds kFirstRetry{1};
    static constexpr std::chrono::seconds kLongestRetry{30};

    // `showStatus` puts a line into the window's status area (none: only
    // stderr hears of the connection); `stations` is where the other copies
    // that MqttStation names are shown (none: the link keeps its own).
    MqttLink(RotorTable& table, const LinkSettings& links, std::function<void(const std::string&)> showStatus = {},
             StationBoard* stations = nullptr, QObject* parent = nullptr);
    ~MqttLink() override;

    // Does nothing while MqttControl is off. Checks the settings and the
    // password file and starts the broker's thread; the connection itself
    // is made there, and its outcome goes to the status area. Returns
    // false, with the reason in `error` (naming the link), when a setting
    // or the password file is not usable.
    bool Start(QString* error);
    // Leaves the broker ("offline" through the will) and ends the thread.
    void Stop();
    // After every control tick: the station's and the rotors' state, as
    // far as it is due (BusStatePacer).
    void AfterTick();

    // The station prefix in use; empty while not started.
    const std::string& Prefix() const { return prefix_; }
    // The other copies that MqttStation names, as far as the bus told them.
    const StationBoard& Stations() const { return *stations_; }
    // Messages of other stations dropped because they came faster than the
    // ticks take them (kMostWaitingStationTopics).
    uint64_t DroppedStationMessages() const;

private:
    struct Client;
    void TakeCommands();
    void TakeStations();
    bool SendToStation(const std::string& prefix, int rotor, const std::string& payload);
    void Report(std::string text);

    RotorTable& table_;
    const LinkSettings& links_;
    std::function<void(const std::string&)> showStatus_;
    std::string prefix_;
    std::unique_ptr<Client> client_;
    BusStatePacer pacer_;
    // What went out last: the station, and which slots have a state.
    std::string station_;
    std::array<bool, kSlotCount> stateShown_{};
    StationBoard ownStations_;
    StationBoard* stations_ = &ownStations_;
    // Commands sent to other stations whose acknowledgement is still to
    // come, by message id.
    std::map<int, std::pair<std::string, int>> sent_;
};

}  // namespace zrk
