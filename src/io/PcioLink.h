// SPDX-License-Identifier: GPL-3.0-or-later
// PCIO mode: the conversation with RUZEVAD, the program that serves the PCIO
// I/O rack, over the desktop bus (service "org.zrkrotator.RUZEVAD", topic
// "PCIOConv"). The rack's input readings arrive on the warm link of the item
// "PCIOItem" and go into PcioInput; after every control tick the command
// text PcioSendText goes out as an execute. The exchange values are the
// rotor table's. Nothing here ever waits for the
// rack on the UI thread except Open, which processes events while it waits.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "control/RotorTable.h"
#include "io/PcioCardDrive.h"

namespace zrk {

inline constexpr char kPcioService[] = "RUZEVAD";
inline constexpr char kPcioTopic[] = "PCIOConv";
inline constexpr char kPcioItem[] = "PCIOItem";
// An execute unanswered this long: the rack shows no heading.
inline constexpr int kSilentMs = 3000;
// How long the end of the run waits for an execute still unanswered, and
// then for the answers to the texts that switch every line off.
inline constexpr int kFinalWaitMs = 2000;

class PcioLink : public QObject, public PcioConversation {
    Q_OBJECT

public:
    // card: the rack's card number, as the settings have it at the time.
    PcioLink(PcioExchange& exchange, const uint8_t& card, QObject* parent = nullptr);
    ~PcioLink() override;

    // Opens the conversation, starting RUZEVAD when it is not running.
    // Returns PCIOLinked: false when there is still no conversation.
    bool Open() override;
    // After every control tick: sends PcioSendText unless nothing has been
    // built yet, no conversation is open, or the last execute is still
    // unanswered (the text is then dropped).
    void SendDDE();
    void Send() override { SendDDE(); }
    bool SendFinal(const std::vector<std::string>& texts) override;
    // Ends the conversation and the warm link.
    void Close() override;
    // Set once executes have waited kSilentMs for an answer, and once
    // the rack program has ended the conversation.
    std::string Problem() const override;

    // The conversation was opened at start-up.
    bool PCIOLinked() const { return linked_; }
    // The conversation is open now (not closed, the peer not gone).
    bool Connected() const { return !peer_.isEmpty(); }
    bool ExecuteOutstanding() const { return executeOutstanding_; }
    // The peer said it is the stand-in for the rack (zrk-rack-simulator).
    bool PeerIsStandIn() const { return peerIsStandIn_; }

    // Where RUZEVAD is looked for before the search path: the program's own
    // folder unless set.
    void SetProgramDirectory(const QString& directory) { programDirectory_ = directory; }
    // How long Open waits for a started RUZEVAD to appear on the bus.
    void SetStartWaitMs(int ms) { startWaitMs_ = ms; }

Q_SIGNALS:
    // A reading was stored in PcioInput (index 1 or 2).
    void ReadingTaken(int index, int value);
    // The peer ended the conversation (its bus name lost its owner).
    void ConversationEnded();
    // The peer answered that it is the stand-in, not the rack program.
    void StandInAnswered();

private Q_SLOTS:
    void OnChanged(const QString& topic, const QString& item);
    void OnPeerGone();

private:
    bool Connect();
    bool StartRack();
    bool WaitForRack();
    void StartAdvise();
    void AskStandIn();
    void Fetch();
    void TakeItemText(const QString& text);
    void EndConversation();
    void NoteCallError(const QDBusError& error);
    QDBusPendingCall Call(const char* method, const QString& argument, int timeoutMs);
    // Runs then with the answer, unless the conversation ended meanwhile.
    void OnAnswer(const QDBusPendingCall& call, std::function<void(const QDBusPendingCall&)> then);

    PcioExchange& exchange_;
    const uint8_t& card_;
    QDBusConnection bus_;
    QDBusServiceWatcher watcher_;
    QString programDirectory_;
    int startWaitMs_ = 5000;
    bool linked_ = false;
    // Unique bus name of the peer while the conversation is open.
    QString peer_;
    bool advised_ = false;
    bool peerIsStandIn_ = false;
    bool executeOutstanding_ = false;
    // The execute last sent, and since when executes wait for an answer
    // (not valid while the rack answers).
    std::optional<QDBusPendingCall> lastExecute_;
    QElapsedTimer executeWaiting_;
    bool firstFetchPending_ = false;
    // Answers that arrive after the conversation ended are ignored.
    unsigned conversation_ = 0;
};

}  // namespace zrk
