// SPDX-License-Identifier: GPL-3.0-or-later
// Network control: one TCP port per enabled rotor slot, speaking the protocol
// of Hamlib's rotctld (RotctlProtocol.h). The ports listen on the program's
// event loop. A lone client is served there too: what it sends is read, run
// and answered in one turn of the event loop, with no other thread in the
// way. Once a second one connects, every connection is read and written by
// a few serving threads, so that many clients are answered side by side and
// their system calls do not take the event loop's time; their commands
// still run on the event loop, handed over in batches, and a thread waiting
// for a reply looks for it briefly instead of sleeping. Every command runs
// through the steering facade, in the order its connection sent it; only a
// bare "p" is answered on a serving thread, from the positions published
// after each control tick.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <sched.h>

#include <QObject>
#include <QString>

#include "control/LinkSettings.h"
#include "control/RotorTable.h"

class QSocketNotifier;
class QTcpServer;

namespace zrk {

// A lock for a few instructions' work (a push onto a queue, a swap): a
// thread that finds it taken spins instead of sleeping, so that letting go
// never has to wake a sleeper, which costs more than the work. After a
// while it lets others run: the holder may have lost its core.
class SpinLock {
public:
    void lock() {
        while (taken_.exchange(true, std::memory_order_acquire)) {
            for (int spins = 0; taken_.load(std::memory_order_relaxed); ++spins) {
                if (spins < kSpinsBeforeYield) Relax();
                else sched_yield();
            }
        }
    }
    void unlock() { taken_.store(false, std::memory_order_release); }

private:
    static constexpr int kSpinsBeforeYield = 100;
    // Tells the core that this is a wait.
    static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    std::atomic<bool> taken_{false};
};

class NetworkServer : public QObject {
    Q_OBJECT

public:
    // Bounds of NetworkMaxClients, the connections each port serves at once
    // (fewer where the process may open few descriptors: ListenerGuard.h).
    static constexpr int kFewestClientsPerPort = 1;
    static constexpr int kMostClientsPerPort = 1000;
    // A full port closes the connection idle longest to take a new one, when
    // that one has been idle this long: a tracker polls every second or so
    // and so is never the one closed. Only a command is activity: blank
    // lines and a line not yet ended are not.
    static constexpr std::chrono::milliseconds kEvictableIdle{5000};
    // Bytes taken from one connection at a time, so that a busy client
    // cannot hold up the others.
    static constexpr int kReadChunkBytes = 4096;
    // Replies a client may leave unread before its connection is closed.
    static constexpr int kMaxUnreadReplyBytes = 64 * 1024;
    // Threads that read and write the connections.
    static constexpr int kServingThreads = 8;
    // How long a serving thread looks for the event loop's replies without
    // sleeping, at most: waking it would take longer than the look, and
    // the event loop answers within tens of microseconds unless busy.
    static constexpr std::chrono::microseconds kReplyPoll{500};
    // How long the event loop waits for more commands from the serving
    // threads before it ends its turn, while they keep sending.
    static constexpr std::chrono::microseconds kDrainLinger{30};
    // Time the event loop spends on network commands in one turn.
    static constexpr std::chrono::microseconds kDrainBudget{300};
    // Lines answered by the serving threads from what PublishPositions took:
    // the replies do not change between ticks.
    static constexpr std::array<std::string_view, 2> kPublishedLines{"p", "_"};

    NetworkServer(RotorTable& table, const LinkSettings& links, QObject* parent = nullptr);
    ~NetworkServer() override;

    // Listens on NetworkAddress (as ListenAddress.h reads it), slot n on port NetworkPort + 2 (n - 1), for
    // every enabled slot; does nothing while NetworkControl is off. Returns
    // false, with the reason in `error`, when the address is not usable or a
    // port cannot be bound; the ports that could be bound still serve.
    bool Start(QString* error);
    // Closes every port and connection.
    void Stop();

    // Takes the replies to kPublishedLines, the position among them; the
    // control tick's owner calls it after every tick. Until it is first
    // called, these lines run on the event loop as every other command.
    void PublishPositions();
    // The heartbeat's after-tick.
    void AfterTick() { PublishPositions(); }

    // How long a connection must have been idle to be closed for a
    // newcomer on a full port (kEvictableIdle unless set).
    void SetEvictableIdle(std::chrono::milliseconds idle) { evictableIdle_ = idle; }
    int MaxClientsPerPort() const;

    // The port slot (1 to 4) listens on, 0 when it does not listen.
    quint16 ListeningPort(int slot) const;
    int ClientCount() const { return static_cast<int>(clients_.size()); }

private:
    class Connection;
    class Worker;
    friend class Worker;
    void Accept(int slot, qintptr descriptor);
    struct Request {
        std::shared_ptr<Connection> connection;
        std::string bytes;
    };
    struct Delivery {
        std::shared_ptr<Connection> connection;
        std::string reply;
        bool open;
        // The connection's session is paused (\pause): nothing more is read
        // from it until the delivery that ends the pause.
        bool held = false;
    };
    // From a serving thread: what a connection sent, to run on the event loop.
    void Submit(const std::shared_ptr<Connection>& c, std::string_view bytes);
    // On the event loop: runs what was submitted and hands the replies back
    // to the serving threads.
    void Drain();
    // Has the event loop run Drain in its next turn; from any thread.
    void WakeDrain();
    // Ends the pause of `c`'s session once it has lasted, and delivers
    // what the session then answers.
    void ResumeLater(const std::shared_ptr<Connection>& c);
    // On the event loop: runs what `c` sent; the reply and what comes of it.
    Delivery RunCommands(const std::shared_ptr<Connection>& c, std::string_view bytes);
    // A serving thread has closed `c`.
    void Forget(const Connection* c);
    // From a serving thread: the published reply to `line` of `slot`.
    bool AnswerPublished(int slot, std::string_view line, std::string& reply);
    // Says `message` on stderr unless something was said less than a second ago.
    void LogLimited(const QString& message);

    RotorTable& table_;
    const LinkSettings& links_;
    std::array<QTcpServer*, kSlotCount> servers_{};
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<int> pollers_{0};  // serving threads looking for replies without sleeping
    size_t nextWorker_ = 0;
    std::map<const Connection*, std::shared_ptr<Connection>> clients_;
    SpinLock requestsMutex_;
    std::vector<Request> requests_;  // submitted, not yet taken by Drain
    bool drainPosted_ = false;  // Drain runs or is to run: no need to wake it
    int drainWake_ = -1;  // an eventfd: readable when Drain is to run
    QSocketNotifier* drainNotifier_ = nullptr;
    std::deque<Request> backlog_;  // taken, for the next turns (event loop only)
    std::mutex positionsMutex_;
    bool positionsPublished_ = false;
    std::array<std::array<std::string, kPublishedLines.size()>, kSlotCount> published_;
    std::chrono::milliseconds evictableIdle_ = kEvictableIdle;
    std::chrono::steady_clock::time_point lastLog_{};
    int unloggedEvents_ = 0;  // evictions and refusals not said since lastLog_
};

}  // namespace zrk
