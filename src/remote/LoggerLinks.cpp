// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/LoggerLinks.h"

#include <cstdio>
#include <string>
#include <vector>

#include <QNetworkDatagram>
#include <QUdpSocket>

#include "remote/DatagramXml.h"
#include "remote/ListenHost.h"
#include "remote/UdpControlProtocol.h"

namespace zrk {
namespace {

// Runs the two UDP links on the event loop. Each Start() closes what was open, checks the settings
// in the table, binds a socket and only then connects its readyRead signal to Receive(), which
// passes the bytes on to the protocol code. The control link sends its answers from within
// Receive(), while the logger link sends headings from a timer, through a second socket. In both,
// a null socket pointer means the link is not running. StartLoggerLinks() starts one after the
// other and shows what went wrong.
bool Bind(QUdpSocket& socket, const QHostAddress& address, quint16 port, QAbstractSocket::BindMode mode,
          const QString& link, QString* error) {
    if (socket.bind(address, port, mode)) return true;
    if (error)
        *error = QStringLiteral("%1 cannot listen on %2 port %3: %4")
                     .arg(link, address.toString())
                     .arg(port)
                     .arg(socket.errorString());
    return false;
}

// Takes up to kDatagramsPerTurn datagrams and hands each to `take`. Each
// read lets the socket's notifier fire again, so datagrams still waiting are
// taken at the next turn of the loop, after the tick and the window had theirs.
template <class Take>
void TakeDatagrams(QUdpSocket& socket, Take take) {
    for (int i = 0; i < kDatagramsPerTurn && socket.hasPendingDatagrams(); ++i) {
        // One byte more than the limit, so that a longer datagram still shows as too long: it
        // arrives cut to 2049 bytes, which ParseDatagramXml refuses. Cut to 2048 it would pass for
        // a complete one.
        const QNetworkDatagram d = socket.receiveDatagram(static_cast<qint64>(kMaxDatagramBytes) + 1);
        if (!d.isValid()) continue;
        const QByteArray bytes = d.data();
        // The view points into `bytes`, so `take` may use it only during the call.
        take(d, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    }
}

// Said once on stderr, by the first of the two links to start: the operator
// may want the headings alone.
void SayWhenTurningNothing(const RotorTable& table) {
    static bool said = false;
    if (said || table.AcceptRemote) return;
    said = true;
    std::fprintf(stderr, "zerodida: AcceptRemote is off: the loggers' UDP links answer and stop, but turn nothing\n");
}

}  // namespace

UdpControlLink::~UdpControlLink() { Stop(); }

bool UdpControlLink::Start(QString* error) {
    Stop();
    if (!links_.UdpControl) return true;
    SayWhenTurningNothing(table_);
    std::string why;
    const std::optional<IpAddress> address = ListenAddress(NetworkLink::UdpControl, links_.UdpControlAddress, &why);
    if (!address) {
        if (error) *error = QString::fromStdString(why);
        return false;
    }
    const int slot = links_.UdpControlRotor;
    if (slot < 1 || slot > kSlotCount || !table_.Slot(slot).Enabled) {
        if (error) *error = QStringLiteral("UDP control: rotor %1 is not an enabled rotor.").arg(slot);
        return false;
    }
    if (links_.UdpControlPort == 0 || links_.UdpControlPort == 65535) {
        if (error) *error = QStringLiteral("UDP control: port %1 cannot be used.").arg(links_.UdpControlPort);
        return false;
    }
    socket_ = new QUdpSocket(this);
    if (!Bind(*socket_, ToQHostAddress(*address), links_.UdpControlPort, QAbstractSocket::DefaultForPlatform,
              QStringLiteral("UDP control"), error)) {
        Stop();
        return false;
    }
    SayWhereReachable(NetworkLink::UdpControl, *address);
    connect(socket_, &QUdpSocket::readyRead, this, &UdpControlLink::Receive);
    return true;
}

// May be called at any time and more than once, since deleting a null pointer does nothing.
// Start() and the destructor both rely on that.
void UdpControlLink::Stop() {
    delete socket_;
    socket_ = nullptr;
}

quint16 UdpControlLink::ListeningPort() const { return socket_ != nullptr ? socket_->localPort() : quint16{0}; }

void UdpControlLink::Receive() {
    if (socket_ == nullptr) return;
    std::vector<std::string> answers;
    const quint16 answerPort = static_cast<quint16>(links_.UdpControlPort + 1);
    TakeDatagrams(*socket_, [&](const QNetworkDatagram& d, std::string_view bytes) {
        answers.clear();
        UdpControlExecute(table_, links_.UdpControlRotor, bytes, answers);
        for (const std::string& a : answers)
            socket_->writeDatagram(a.data(), static_cast<qint64>(a.size()), d.senderAddress(), answerPort);
    });
}

N1mmRotorLink::N1mmRotorLink(RotorTable& table, const LinkSettings& links, QObject* parent)
    : QObject(parent), table_(table), links_(links), session_(table) {}

N1mmRotorLink::~N1mmRotorLink() { Stop(); }

bool N1mmRotorLink::Start(QString* error) {
    Stop();
    if (!links_.N1mmRotor) return true;
    SayWhenTurningNothing(table_);
    std::string why;
    const std::optional<IpAddress> address = ListenAddress(NetworkLink::N1mmRotor, links_.N1mmRotorAddress, &why);
    const std::optional<IpEndpoint> status =
        address ? SendTarget(NetworkLink::N1mmRotor, links_.N1mmStatusTarget, &why) : std::nullopt;
    if (!status) {
        if (error) *error = QString::fromStdString(why);
        return false;
    }
    statusAddress_ = ToQHostAddress(status->address);
    statusPort_ = status->port;
    socket_ = new QUdpSocket(this);
    // Shared: the loggers broadcast, and other programs on this machine may
    // listen for the same datagrams.
    if (!Bind(*socket_, ToQHostAddress(*address), links_.N1mmRotorPort,
              QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint, QStringLiteral("Logger rotor link"),
              error)) {
        Stop();
        return false;
    }
    SayWhereReachable(NetworkLink::N1mmRotor, *address);
    connect(socket_, &QUdpSocket::readyRead, this, &N1mmRotorLink::Receive);
    reportSocket_ = new QUdpSocket(this);
    clock_.start();
    Report();
    return true;
}

void N1mmRotorLink::Stop() {
    delete socket_;
    socket_ = nullptr;
    delete reportSocket_;
    reportSocket_ = nullptr;
}

quint16 N1mmRotorLink::ListeningPort() const { return socket_ != nullptr ? socket_->localPort() : quint16{0}; }

void N1mmRotorLink::Receive() {
    if (socket_ == nullptr) return;
    // Nothing is sent from here; headings leave only through Report().
    TakeDatagrams(*socket_, [&](const QNetworkDatagram&, std::string_view bytes) { session_.Execute(bytes); });
}

void N1mmRotorLink::Report() {
    if (reportSocket_ == nullptr) return;
    std::vector<std::string> reports;
    // The session works out which reports are due from the seconds since Start(): 1500 ms are
    // passed as 1.5.
    session_.DueReports(static_cast<double>(clock_.elapsed()) / 1000.0, reports);
    for (const std::string& r : reports)
        reportSocket_->writeDatagram(r.data(), static_cast<qint64>(r.size()), statusAddress_, statusPort_);
}

}  // namespace zrk
