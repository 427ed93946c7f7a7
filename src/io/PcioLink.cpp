// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/PcioLink.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

#include "io/PcioText.h"
#include "platform/DesktopBus.h"

namespace zrk {
namespace {

constexpr int kAdviseTimeoutMs = 1000;
constexpr int kRequestTimeoutMs = 1000;
// Execute answers have the bus's own time-out; only the answer ends the
// outstanding state.
constexpr int kExecuteTimeoutMs = -1;

// What PcioSendText holds until the first tick that serves an enabled slot
// has built a command. It is no command (a command ends in "123"), so it is
// never sent.
constexpr char kUnbuiltText[] = "123456789";

QString ServiceName() { return bus::ServiceName(QString::fromLatin1(kPcioService)); }

// Runs the event loop until done() holds or ms have passed; true when done.
bool ProcessEventsUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.hasExpired(ms)) loop.quit();
    });
    poll.start();
    if (!done()) loop.exec();
    return done();
}

// Waits, without running the event loop (the end of the run may come from
// inside it), until every call has its answer or ms have passed.
bool WaitForAnswers(const std::vector<QDBusPendingCall>& calls, int ms) {
    const QDeadlineTimer deadline(ms);
    const auto answered = [&calls] {
        return std::all_of(calls.begin(), calls.end(), [](const QDBusPendingCall& c) { return c.isFinished(); });
    };
    while (!answered() && !deadline.hasExpired()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return answered();
}

}  // namespace

PcioLink::PcioLink(PcioExchange& exchange, const uint8_t& card, QObject* parent)
    : QObject(parent),
      exchange_(exchange),
      card_(card),
      bus_(QDBusConnection::sessionBus()),
      programDirectory_(QCoreApplication::applicationDirPath()) {
    watcher_.setConnection(bus_);
    watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration | QDBusServiceWatcher::WatchForOwnerChange);
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString&) {
                if (oldOwner == peer_) OnPeerGone();
            });
}

PcioLink::~PcioLink() { Close(); }

bool PcioLink::Open() {
    if (linked_) return true;
    // Without a bus RUZEVAD could not be reached even once started.
    if (bus::SessionBusAvailable() && !Connect() && StartRack() && WaitForRack()) Connect();
    if (!Connected()) return false;
    linked_ = true;
    AskStandIn();
    StartAdvise();
    // So that the first tick finds a reading: wait for the advise answer
    // and the first request, each bounded by its own time-out.
    ProcessEventsUntil([this] { return !firstFetchPending_ || !Connected(); },
                       kAdviseTimeoutMs + kRequestTimeoutMs + 100);
    return true;
}

bool PcioLink::Connect() {
    const QDBusReply<QString> owner = bus_.interface()->serviceOwner(ServiceName());
    if (!owner.isValid() || owner.value().isEmpty()) return false;
    peer_ = owner.value();
    ++conversation_;
    watcher_.setWatchedServices({ServiceName()});
    bus_.connect(peer_, QString::fromLatin1(bus::kObjectPath), QString::fromLatin1(bus::kDdeInterface),
                 QStringLiteral("Changed"), this, SLOT(OnChanged(QString, QString)));
    // The peer may have gone between the look-up and the watch.
    if (!bus_.interface()->isServiceRegistered(ServiceName()).value()) {
        EndConversation();
        return false;
    }
    return true;
}

bool PcioLink::StartRack() {
    QString program = QDir(programDirectory_).filePath(QString::fromLatin1(kPcioService));
    const QFileInfo beside(program);
    if (!beside.isFile() || !beside.isExecutable())
        program = QStandardPaths::findExecutable(QString::fromLatin1(kPcioService));
    if (program.isEmpty()) return false;

    QProcess rack;
    rack.setProgram(program);
    rack.setArguments({QString::fromLatin1(kPcioTopic)});
    rack.setStandardInputFile(QProcess::nullDevice());
    // Without the start-up tokens of our own launch the window system keeps
    // the focus where it is, should the rack program open a window.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    rack.setProcessEnvironment(environment);
    return rack.startDetached();
}

bool PcioLink::WaitForRack() {
    QDBusServiceWatcher appearing(ServiceName(), bus_, QDBusServiceWatcher::WatchForRegistration);
    bool registered = false;
    connect(&appearing, &QDBusServiceWatcher::serviceRegistered, this, [&registered] { registered = true; });
    registered = bus_.interface()->isServiceRegistered(ServiceName()).value();
    return ProcessEventsUntil([&registered] { return registered; }, startWaitMs_);
}

QDBusPendingCall PcioLink::Call(const char* method, const QString& argument, int timeoutMs) {
    QDBusMessage call = QDBusMessage::createMethodCall(peer_, QString::fromLatin1(bus::kObjectPath),
                                                       QString::fromLatin1(bus::kDdeInterface),
                                                       QString::fromLatin1(method));
    call << QString::fromLatin1(kPcioTopic) << argument;
    return bus_.asyncCall(call, timeoutMs);
}

void PcioLink::OnAnswer(const QDBusPendingCall& call, std::function<void(const QDBusPendingCall&)> then) {
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, conversation = conversation_, then = std::move(then)](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                if (conversation == conversation_ && Connected()) then(*answer);
            });
}

void PcioLink::StartAdvise() {
    firstFetchPending_ = true;
    OnAnswer(Call("Advise", QString::fromLatin1(kPcioItem), kAdviseTimeoutMs), [this](const QDBusPendingCall& answer) {
        if (answer.isError()) {
            // A refused link: no readings arrive, commands still go out.
            firstFetchPending_ = false;
            NoteCallError(answer.error());
            return;
        }
        advised_ = true;
        Fetch();
    });
}

void PcioLink::AskStandIn() {
    // The rack program has no such method; only the stand-in answers true.
    const QDBusMessage call = QDBusMessage::createMethodCall(peer_, QString::fromLatin1(bus::kObjectPath),
                                                             QString::fromLatin1(bus::kDdeInterface),
                                                             QStringLiteral("StandIn"));
    OnAnswer(bus_.asyncCall(call, kRequestTimeoutMs), [this](const QDBusPendingCall& answer) {
        const QDBusPendingReply<bool> reply = answer;
        if (reply.isError() || !reply.value()) return;
        peerIsStandIn_ = true;
        Q_EMIT StandInAnswered();
    });
}

void PcioLink::Fetch() {
    const QDBusPendingCall request = Call("Request", QString::fromLatin1(kPcioItem), kRequestTimeoutMs);
    OnAnswer(request, [this](const QDBusPendingCall& answer) {
        firstFetchPending_ = false;
        const QDBusPendingReply<QString> reply = answer;
        // A request not answered in time only misses that value.
        if (reply.isError()) NoteCallError(reply.error());
        else TakeItemText(reply.value());
    });
}

void PcioLink::OnChanged(const QString& topic, const QString& item) {
    if (!advised_ || !Connected()) return;
    const bool ours =
        bus::SameName(topic, QString::fromLatin1(kPcioTopic)) && bus::SameName(item, QString::fromLatin1(kPcioItem));
    if (!ours) return;
    // While an execute is outstanding the notice is missed.
    if (executeOutstanding_) return;
    Fetch();
}

void PcioLink::TakeItemText(const QString& text) {
    // Single-byte text; a character beyond Latin-1 makes its field invalid.
    const QByteArray bytes = text.toLatin1();
    const auto reading = ParsePcioItemText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                                           card_);
    if (!reading) return;
    const auto input = static_cast<size_t>(reading->index - 1);
    exchange_.PcioInput[input] = static_cast<int16_t>(reading->value);
    exchange_.PcioInputTaken[input] = true;
    Q_EMIT ReadingTaken(reading->index, reading->value);
}

void PcioLink::SendDDE() {
    const std::string& text = exchange_.PcioSendText;
    if (text.empty() || text == kUnbuiltText) return;
    if (!Connected()) return;
    if (executeOutstanding_) return;  // dropped, not queued
    executeOutstanding_ = true;
    lastExecute_ = Call("Execute", QString::fromStdString(text), kExecuteTimeoutMs);
    // Counted from the first execute left unanswered: one that times out
    // and the next sent after it are one silence.
    if (!executeWaiting_.isValid()) executeWaiting_.start();
    OnAnswer(*lastExecute_, [this](const QDBusPendingCall& answer) {
        executeOutstanding_ = false;
        if (!answer.isError() || answer.error().type() != QDBusError::NoReply) executeWaiting_.invalidate();
        if (answer.isError()) NoteCallError(answer.error());
    });
}

void PcioLink::NoteCallError(const QDBusError& error) {
    // The peer's name can vanish before the watcher reports it.
    if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::Disconnected) OnPeerGone();
}

bool PcioLink::SendFinal(const std::vector<std::string>& texts) {
    // Without a conversation there is no rack to reach.
    if (!Connected()) return true;
    // An execute still unanswered would otherwise be answered after the
    // stop and leave its lines on.
    if (lastExecute_) WaitForAnswers({*lastExecute_}, kFinalWaitMs);
    std::vector<QDBusPendingCall> calls;
    for (const std::string& text : texts) calls.push_back(Call("Execute", QString::fromStdString(text), kFinalWaitMs));
    if (!WaitForAnswers(calls, kFinalWaitMs)) return false;
    return std::none_of(calls.begin(), calls.end(), [](const QDBusPendingCall& c) { return c.isError(); });
}

std::string PcioLink::Problem() const {
    if (linked_ && !Connected()) return "RUZEVAD has ended the conversation";
    if (executeWaiting_.isValid() && executeWaiting_.hasExpired(kSilentMs))
        return "No answer from RUZEVAD for " + std::to_string(executeWaiting_.elapsed() / 1000) + " s";
    return {};
}

void PcioLink::Close() {
    if (!Connected()) return;
    if (advised_) {
        QDBusMessage end = QDBusMessage::createMethodCall(peer_, QString::fromLatin1(bus::kObjectPath),
                                                          QString::fromLatin1(bus::kDdeInterface),
                                                          QStringLiteral("Unadvise"));
        end << QString::fromLatin1(kPcioTopic) << QString::fromLatin1(kPcioItem);
        bus_.send(end);
    }
    EndConversation();
}

void PcioLink::OnPeerGone() {
    if (!Connected()) return;
    EndConversation();
    Q_EMIT ConversationEnded();
}

void PcioLink::EndConversation() {
    bus_.disconnect(peer_, QString::fromLatin1(bus::kObjectPath), QString::fromLatin1(bus::kDdeInterface),
                    QStringLiteral("Changed"), this, SLOT(OnChanged(QString, QString)));
    watcher_.setWatchedServices({});
    peer_.clear();
    advised_ = false;
    executeOutstanding_ = false;
    executeWaiting_.invalidate();
    ++conversation_;
}

}  // namespace zrk
