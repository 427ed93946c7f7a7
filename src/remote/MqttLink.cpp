// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/MqttLink.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <QMetaObject>
#include <QSysInfo>

#include "remote/MqttPassword.h"
#include "remote/MqttProtocol.h"

namespace zrk {
namespace {

constexpr int kQos = 1;

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string AddressText(const BrokerAddress& b) {
    const bool v6 = b.host.find(':') != std::string::npos;
    return (v6 ? "[" + b.host + "]" : b.host) + ":" + std::to_string(b.port);
}

}  // namespace

// The libmosquitto side: the client, the thread that serves it, and what
// that thread hands to the event loop.
struct MqttLink::Client {
    struct Command {
        std::string rotor;
        std::string payload;
        bool retained = false;
        std::string responseTopic;
        std::string correlation;
        std::optional<double> expirySeconds;
        std::chrono::steady_clock::time_point arrived;
    };

    MqttLink* link = nullptr;
    mosquitto* mosq = nullptr;
    BrokerAddress broker;
    std::string prefix;
    std::string commandFilter;
    // The verdicts of the other stations on commands sent from here.
    std::string answersTopic;
    std::optional<StationFilter> stations;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::deque<Command> commands;
    int dropped = 0;
    // The other stations: the latest message of each topic since the last
    // tick; the verdicts on commands sent to them; the broker's
    // acknowledgements of those commands (message id, reason code).
    std::map<std::string, std::string> stationMessages;
    uint64_t stationDropped = 0;
    std::vector<std::pair<std::string, std::string>> answers;  // correlation, payload
    std::vector<std::pair<int, int>> acknowledged;
    // Set by the thread on a new connection; the event loop then sends
    // everything again.
    std::atomic<bool> connected{false};
    std::atomic<bool> fresh{false};
    std::atomic<bool> madeOne{false};
    // Only the thread touches these two.
    bool everConnected = false;
    bool answeredThisTry = false;
    // What the status area was last told, so that a retry that fails the
    // same way says nothing new.
    std::string lastSaid;

    ~Client() {
        if (mosq != nullptr) mosquitto_destroy(mosq);
    }

    // On the thread: a line for the status area, once per change.
    void Say(std::string text) {
        {
            const std::lock_guard lock(mutex);
            if (text == lastSaid) return;
            lastSaid = text;
        }
        QMetaObject::invokeMethod(link, [l = link, text = std::move(text)]() mutable { l->Report(std::move(text)); },
                                  Qt::QueuedConnection);
    }

    void Run() {
        auto retry = kFirstRetry;
        bool first = true;
        while (true) {
            {
                const std::lock_guard lock(mutex);
                if (stopping) return;
            }
            const int rc = first ? mosquitto_connect_bind_async(mosq, broker.host.c_str(), broker.port,
                                                                kKeepAliveSeconds, nullptr)
                                 : mosquitto_reconnect_async(mosq);
            first = false;
            if (rc == MOSQ_ERR_SUCCESS) {
                Serve();
            } else {
                Say("Station bus: cannot reach the broker at " + AddressText(broker) + ": " +
                    (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc)) +
                    "; trying again");
            }
            // A connection that was made: the next try comes soon.
            if (madeOne.exchange(false)) retry = kFirstRetry;
            std::unique_lock lock(mutex);
            if (wake.wait_for(lock, retry, [this] { return stopping; })) return;
            retry = std::min(retry * 2, kLongestRetry);
        }
    }

    // Reads and writes the connection until it ends, or a while after the
    // link began to stop (time for the goodbye to go out).
    void Serve() {
        std::optional<std::chrono::steady_clock::time_point> leaveBy;
        while (true) {
            const int rc = mosquitto_loop(mosq, 100, 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                const std::string why = rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
                // A broker that answered (a refusal) or was reached before
                // has said what there is to say.
                const bool answered = std::exchange(answeredThisTry, false);
                if (rc == MOSQ_ERR_TLS)
                    Say("Station bus: TLS to the broker at " + AddressText(broker) +
                        " failed (is MqttCaFile the broker's CA?); trying again");
                else if (!answered && !everConnected && !Stopping())
                    Say("Station bus: cannot reach the broker at " + AddressText(broker) + ": " + why + "; trying again");
                return;
            }
            if (Stopping()) {
                const auto now = std::chrono::steady_clock::now();
                if (!leaveBy) leaveBy = now + std::chrono::seconds(1);
                if (now > *leaveBy) return;
            }
        }
    }

    bool Stopping() {
        const std::lock_guard lock(mutex);
        return stopping;
    }

    static void OnConnect(mosquitto* m, void* self, int rc, int, const mosquitto_property*) {
        auto* c = static_cast<Client*>(self);
        c->answeredThisTry = true;
        if (rc != 0) {
            c->Say("Station bus: the broker at " + AddressText(c->broker) + " refused the connection: " +
                   mosquitto_reason_string(rc) + "; trying again");
            return;
        }
        // Commands only as they are published: a retained one is never
        // sent at the subscription, and one published retained keeps its
        // flag so that it is refused.
        mosquitto_subscribe_v5(m, nullptr, c->commandFilter.c_str(), kQos,
                               MQTT_SUB_OPT_NO_LOCAL | MQTT_SUB_OPT_RETAIN_AS_PUBLISHED | MQTT_SUB_OPT_SEND_RETAIN_NEVER,
                               nullptr);
        if (c->stations) {
            // The other stations' retained state at once, then each change;
            // a lost intermediate state does no harm, so at most once.
            for (const std::string* filter : {&c->stations->status, &c->stations->station, &c->stations->states})
                mosquitto_subscribe_v5(m, nullptr, filter->c_str(), 0, MQTT_SUB_OPT_NO_LOCAL, nullptr);
            mosquitto_subscribe_v5(m, nullptr, c->answersTopic.c_str(), kQos, MQTT_SUB_OPT_SEND_RETAIN_NEVER, nullptr);
        }
        const std::string online = "online";
        mosquitto_publish_v5(m, nullptr, StatusTopic(c->prefix).c_str(), static_cast<int>(online.size()),
                             online.data(), kQos, true, nullptr);
        c->connected = true;
        c->fresh = true;
        c->madeOne = true;
        c->everConnected = true;
        c->Say("Station bus: connected to the broker at " + AddressText(c->broker) + " as " + c->prefix);
    }

    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message, const mosquitto_property* props) {
        auto* c = static_cast<Client*>(self);
        if (message->topic == nullptr) return;
        const std::optional<std::string_view> rotor = CommandTopicRotor(c->prefix, message->topic);
        if (!rotor) {
            if (c->stations) c->TakeStationMessage(message, props);
            return;
        }
        Command command;
        command.rotor = std::string(*rotor);
        const auto size = static_cast<std::size_t>(std::max(message->payloadlen, 0));
        command.payload.assign(static_cast<const char*>(message->payload), std::min(size, kMaxBusCommandBytes + 1));
        command.retained = message->retain;
        command.arrived = std::chrono::steady_clock::now();
        char* responseTopic = nullptr;
        if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false) != nullptr &&
            responseTopic != nullptr) {
            command.responseTopic = responseTopic;
        }
        std::free(responseTopic);
        void* correlation = nullptr;
        uint16_t correlationSize = 0;
        if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &correlation, &correlationSize, false) !=
                nullptr &&
            correlation != nullptr) {
            command.correlation.assign(static_cast<const char*>(correlation), correlationSize);
        }
        std::free(correlation);
        uint32_t expiry = 0;
        if (mosquitto_property_read_int32(props, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, &expiry, false) != nullptr)
            command.expirySeconds = expiry;
        bool wasEmpty = false;
        {
            const std::lock_guard lock(c->mutex);
            if (static_cast<int>(c->commands.size()) >= kMostWaitingCommands) {
                ++c->dropped;
                return;
            }
            wasEmpty = c->commands.empty();
            c->commands.push_back(std::move(command));
        }
        if (wasEmpty) QMetaObject::invokeMethod(c->link, [l = c->link] { l->TakeCommands(); }, Qt::QueuedConnection);
    }

    // A message of the station subscriptions (or a verdict on a command
    // sent from here): kept for the next tick, only the latest per topic.
    void TakeStationMessage(const mosquitto_message* message, const mosquitto_property* props) {
        const auto size = static_cast<std::size_t>(std::max(message->payloadlen, 0));
        if (size > kMaxBusCommandBytes) return;
        const std::string_view payload(static_cast<const char*>(message->payload), size);
        if (message->topic == answersTopic) {
            void* correlation = nullptr;
            uint16_t correlationSize = 0;
            mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &correlation, &correlationSize, false);
            std::string key(static_cast<const char*>(correlation), correlation ? correlationSize : 0);
            std::free(correlation);
            const std::lock_guard lock(mutex);
            if (answers.size() < static_cast<std::size_t>(kMostWaitingCommands))
                answers.emplace_back(std::move(key), std::string(payload));
            return;
        }
        const std::lock_guard lock(mutex);
        const auto it = stationMessages.find(message->topic);
        if (it != stationMessages.end()) {
            it->second.assign(payload);
        } else if (stationMessages.size() < static_cast<std::size_t>(kMostWaitingStationTopics)) {
            stationMessages.emplace(message->topic, std::string(payload));
        } else {
            ++stationDropped;
        }
    }

    static void OnPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*) {
        auto* c = static_cast<Client*>(self);
        const std::lock_guard lock(c->mutex);
        if (c->acknowledged.size() < 4096) c->acknowledged.emplace_back(mid, reason);
    }

    static void OnDisconnect(mosquitto*, void* self, int, const mosquitto_property*) {
        auto* c = static_cast<Client*>(self);
        if (c->connected.exchange(false) && !c->Stopping())
            c->Say("Station bus: lost the broker at " + AddressText(c->broker) +
                   "; the rotors carry on as they are, trying again");
    }

    // From the event loop: queued for the thread, never waited for.
    void Publish(const std::string& topic, std::string_view payload, bool retain,
                 const mosquitto_property* props = nullptr) {
        mosquitto_publish_v5(mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), kQos,
                             retain, props);
    }
};

MqttLink::MqttLink(RotorTable& table, const LinkSettings& links, std::function<void(const std::string&)> showStatus,
                   StationBoard* stations, QObject* parent)
    : QObject(parent), table_(table), links_(links), showStatus_(std::move(showStatus)),
      stations_(stations != nullptr ? stations : &ownStations_) {}

MqttLink::~MqttLink() { Stop(); }

bool MqttLink::Start(QString* error) {
    Stop();
    if (!links_.MqttControl) return true;
    const auto fail = [error](const std::string& why) {
        if (error) *error = QString::fromStdString(why);
        return false;
    };
    const bool tls = !links_.MqttCaFile.empty();
    std::string why;
    const std::optional<BrokerAddress> broker = ReadBrokerAddress(links_.MqttBroker, tls, &why);
    if (!broker) return fail(why);
    const std::optional<std::string> prefix =
        StationPrefix(links_.MqttTopic, QSysInfo::machineHostName().toStdString(), &why);
    if (!prefix) return fail(why);
    std::optional<std::string> password;
    if (!links_.MqttPasswordFile.empty()) {
        MqttPasswordRead read = LoadMqttPassword(links_.MqttPasswordFile);
        if (!read.problem.empty()) return fail("Station bus: " + read.problem + ".");
        password = std::move(read.password);
    }
    if (password && links_.MqttUser.empty())
        return fail("Station bus: a password is set but MqttUser is empty; set MqttUser to the broker's user name.");
    if (tls && !std::ifstream(links_.MqttCaFile).good())
        return fail("Station bus: MqttCaFile " + links_.MqttCaFile + " cannot be read.");

    InitLibrary();
    auto client = std::make_unique<Client>();
    client->link = this;
    client->broker = *broker;
    client->prefix = *prefix;
    client->commandFilter = CommandFilter(*prefix);
    client->mosq = mosquitto_new(nullptr, true, client.get());
    if (client->mosq == nullptr) return fail("Station bus: the MQTT client cannot be made.");
    mosquitto* m = client->mosq;
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_threaded_set(m, true);
    const std::string offline = "offline";
    mosquitto_will_set_v5(m, StatusTopic(*prefix).c_str(), static_cast<int>(offline.size()), offline.data(), kQos,
                          true, nullptr);
    if (!links_.MqttUser.empty() &&
        mosquitto_username_pw_set(m, links_.MqttUser.c_str(), password ? password->c_str() : nullptr) !=
            MOSQ_ERR_SUCCESS)
        return fail("Station bus: the user name MqttUser is not usable.");
    if (tls && mosquitto_tls_set(m, links_.MqttCaFile.c_str(), nullptr, nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS)
        return fail("Station bus: MqttCaFile " + links_.MqttCaFile + " holds no usable CA certificate.");
    mosquitto_connect_v5_callback_set(m, &Client::OnConnect);
    mosquitto_message_v5_callback_set(m, &Client::OnMessage);
    mosquitto_disconnect_v5_callback_set(m, &Client::OnDisconnect);
    mosquitto_publish_v5_callback_set(m, &Client::OnPublish);
    if (!links_.MqttStation.empty()) {
        client->stations = ReadStationFilter(links_.MqttStation, &why);
        if (!client->stations) return fail(why);
        client->answersTopic = *prefix + "/answers";
        stations_->SetOwnPrefix(*prefix);
        stations_->SetSender(
            [this](const std::string& to, int rotor, const std::string& payload) { return SendToStation(to, rotor, payload); });
    }

    prefix_ = *prefix;
    client_ = std::move(client);
    client_->thread = std::thread([c = client_.get()] { c->Run(); });
    std::fprintf(stderr, "zerodida: the station bus connects to %s%s as %s\n", AddressText(*broker).c_str(),
                 tls ? " over TLS" : "", prefix_.c_str());
    if (!tls && !broker->loopback)
        std::fprintf(stderr, "zerodida: the station bus is not encrypted: its password and commands travel in clear "
                             "(set MqttCaFile)\n");
    return true;
}

void MqttLink::Stop() {
    if (!client_) return;
    {
        const std::lock_guard lock(client_->mutex);
        client_->stopping = true;
    }
    client_->wake.notify_all();
    // The broker sends the will ("offline") as for a copy that vanished.
    if (client_->connected) mosquitto_disconnect_v5(client_->mosq, MQTT_RC_DISCONNECT_WITH_WILL_MSG, nullptr);
    if (client_->thread.joinable()) client_->thread.join();
    client_.reset();
    stations_->SetSender({});
    stations_->Clear();
    sent_.clear();
    prefix_.clear();
    pacer_.Forget();
    station_.clear();
    stateShown_.fill(false);
}

void MqttLink::Report(std::string text) {
    std::fprintf(stderr, "zerodida: %s\n", text.c_str());
    if (showStatus_) showStatus_(text);
}

void MqttLink::TakeCommands() {
    if (!client_) return;
    for (int i = 0; i < kCommandsPerTurn; ++i) {
        Client::Command command;
        int dropped = 0;
        {
            const std::lock_guard lock(client_->mutex);
            if (client_->commands.empty()) break;
            command = std::move(client_->commands.front());
            client_->commands.pop_front();
            dropped = std::exchange(client_->dropped, 0);
        }
        if (dropped > 0)
            std::fprintf(stderr, "zerodida: the station bus dropped %d commands that came faster than it takes them\n",
                         dropped);
        BusCommandMessage message;
        message.rotor = command.rotor;
        message.payload = command.payload;
        message.retained = command.retained;
        message.expirySeconds = command.expirySeconds;
        message.now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        message.waitedSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - command.arrived).count();
        const BusReply reply = CarryOutBusCommand(table_, message);
        if (!UsableResponseTopic(command.responseTopic)) {
            client_->Publish(ReplyTopic(prefix_, command.rotor), reply.json, false);
            continue;
        }
        mosquitto_property* props = nullptr;
        if (!command.correlation.empty())
            mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, command.correlation.data(),
                                          static_cast<uint16_t>(command.correlation.size()));
        client_->Publish(command.responseTopic, reply.json, false, props);
        mosquitto_property_free_all(&props);
    }
    bool more = false;
    {
        const std::lock_guard lock(client_->mutex);
        more = !client_->commands.empty();
    }
    if (more) QMetaObject::invokeMethod(this, [this] { TakeCommands(); }, Qt::QueuedConnection);
}

void MqttLink::AfterTick() {
    if (!client_ || !client_->connected) return;
    TakeStations();
    if (client_->fresh.exchange(false)) {
        // A new connection: everything again, and the state of a slot
        // that is not enabled (left by an earlier run) cleared.
        pacer_.Forget();
        station_.clear();
        stateShown_.fill(true);
    }
    const auto now = BusStatePacer::Clock::now();
    if (std::string station = BusStationJson(table_, BusStationName(prefix_)); station != station_) {
        client_->Publish(StationTopic(prefix_), station, true);
        station_ = std::move(station);
    }
    for (int n = 1; n <= kSlotCount; ++n) {
        bool& shown = stateShown_[static_cast<std::size_t>(n - 1)];
        if (!table_.Slot(n).Enabled) {
            // An empty retained message takes the retained state away.
            if (std::exchange(shown, false)) client_->Publish(StateTopic(prefix_, n), {}, true);
            continue;
        }
        const std::string state = BusStateJson(table_, n);
        if (!pacer_.Take(n, state, now)) continue;
        client_->Publish(StateTopic(prefix_, n), state, true);
        shown = true;
    }
}

uint64_t MqttLink::DroppedStationMessages() const {
    if (!client_) return 0;
    const std::lock_guard lock(client_->mutex);
    return client_->stationDropped;
}

// What the bus's thread kept for the station view since the last tick.
void MqttLink::TakeStations() {
    if (!client_->stations) return;
    std::map<std::string, std::string> messages;
    std::vector<std::pair<std::string, std::string>> answers;
    std::vector<std::pair<int, int>> acknowledged;
    {
        const std::lock_guard lock(client_->mutex);
        messages.swap(client_->stationMessages);
        answers.swap(client_->answers);
        acknowledged.swap(client_->acknowledged);
    }
    if (client_->fresh) {
        // A new connection: the retained messages tell everything again.
        stations_->Clear();
        sent_.clear();
    }
    for (const auto& [topic, payload] : messages) stations_->Take(topic, payload);
    for (auto& [key, payload] : answers) {
        // The correlation data of a command sent from here: "rotor prefix".
        if (key.size() < 3 || key[1] != ' ' || key[0] < '1' || key[0] > '4') continue;
        stations_->TakeReply(key.substr(2), key[0] - '0', std::move(payload));
    }
    for (const auto& [mid, reason] : acknowledged) {
        const auto it = sent_.find(mid);
        if (it == sent_.end()) continue;
        if (reason >= 128) stations_->Refused(it->second.first, it->second.second);
        sent_.erase(it);
    }
}

bool MqttLink::SendToStation(const std::string& prefix, int rotor, const std::string& payload) {
    if (!client_ || !client_->connected || payload.size() < 2 || payload.back() != '}') return false;
    // Sent now: the other copy drops it should it come late.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char sent[48];
    const auto [end, ec] = std::to_chars(sent, sent + sizeof sent, now, std::chars_format::fixed, 3);
    if (ec != std::errc()) return false;
    const std::string message =
        payload.substr(0, payload.size() - 1) + (payload.size() > 2 ? "," : "") + "\"sent\":" + std::string(sent, end) + "}";
    const std::string correlation = std::to_string(rotor) + " " + prefix;
    mosquitto_property* props = nullptr;
    mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, client_->answersTopic.c_str());
    mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                  static_cast<uint16_t>(std::min<std::size_t>(correlation.size(), 65535)));
    int mid = 0;
    const int rc = mosquitto_publish_v5(client_->mosq, &mid, (prefix + "/rotor/" + std::to_string(rotor) + "/command").c_str(),
                                        static_cast<int>(message.size()), message.data(), kQos, false, props);
    mosquitto_property_free_all(&props);
    if (rc != MOSQ_ERR_SUCCESS) return false;
    if (sent_.size() >= 256) sent_.erase(sent_.begin());
    sent_[mid] = {prefix, rotor};
    return true;
}

}  // namespace zrk
