// SPDX-License-Identifier: GPL-3.0-or-later
#include "RackSimulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

#include "platform/DesktopBus.h"
#include "platform/NumberGrammars.h"

namespace ruzevad {

// Plays a card with two motor-driven rotators and offers their readings over D-Bus. Commands set
// the brake and motor lines of a rotator; its position then follows from elapsed time, brought up
// to date on a timer tick and before a command changes the lines. The tick also formats one
// reading into item_, which Request hands out, and emits Changed while a client is advised, so
// clients are told first and then fetch the text. Advise, Unadvise and the bus watcher keep
// advised_ and leaving_ in step.
void RackRotator::Advance(double seconds, const RackOptions& options) {
    if (!brakeReleased || cw == ccw) return;
    const bool down = cw != options.reversed;
    const double step = options.speedDegPerSec * seconds * (down ? -1.0 : 1.0);
    positionDeg = std::clamp(positionDeg + step, 0.0, options.travelDeg);
}

// Maps the travel onto 0 to 255, halves rounding away from zero: 180 of 360 degrees gives 127.5,
// so 128. travelDeg is the divisor and must not be zero.
int RackRotator::Reading(const RackOptions& options) const {
    return static_cast<int>(std::lround(positionDeg / options.travelDeg * 255.0));
}

RackSimulator::RackSimulator(const RackOptions& options, QObject* parent) : QObject(parent), options_(options) {
    for (size_t i = 0; i < rotators_.size(); ++i) rotators_[i].positionDeg = options_.startDeg[i];
    clock_.start();
    // Filled here so that a Request before the first tick gets a complete reading; the start
    // positions must be set by then.
    item_ = ItemText(1);
    publisher_.setInterval(options_.periodMs);
    connect(&publisher_, &QTimer::timeout, this, &RackSimulator::Publish);
    publisher_.start();

    // An advised client that leaves the bus ends its link.
    leaving_.setConnection(QDBusConnection::sessionBus());
    leaving_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&leaving_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& client) {
        leaving_.removeWatchedService(client);
        if (advised_.erase(client) > 0) Log(QStringLiteral("client %1 left").arg(client));
    });
}

QString RackSimulator::ItemText(int input) const {
    const int value = rotators_[static_cast<size_t>(input - 1)].Reading(options_);
    return QString::asprintf("%03d%03d%03d", options_.card, input, value);
}

// Works from measured time, so a late tick loses no travel: at 6 degrees per second, 55 ms adds
// 0.33 degrees and 110 ms adds 0.66.
void RackSimulator::AdvanceMotion() {
    const qint64 now = clock_.elapsed();
    const double seconds = double(now - lastMs_) / 1000.0;
    lastMs_ = now;
    for (auto& rotator : rotators_) rotator.Advance(seconds, options_);
}

void RackSimulator::Publish() {
    AdvanceMotion();
    item_ = ItemText(nextInput_);
    // The inputs take turns, so with a 55 ms period each one is refreshed about every 110 ms.
    nextInput_ = nextInput_ == 1 ? 2 : 1;
    // The signal goes out as a broadcast, so advised_ decides whether it is sent, not who receives
    // it.
    if (!advised_.empty()) Q_EMIT Changed(options_.topic, QStringLiteral("PCIOItem"));
}

// Takes the card from characters 0 to 2 and the output byte from 3 to 5. With the default bits,
// byte 13 (binary 1101) means slot 1, brake released by bit 2 and cw on by bit 3.
bool RackSimulator::ApplyCommand(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    if (bytes.size() < 9) return false;
    const auto field = [&](int at) {
        return zrk::ParseTypedNumber(std::string_view(bytes.constData() + at, 3));
    };
    const auto card = field(0);
    const auto byte = field(3);
    if (!card || *card != options_.card || !byte || *byte < 0 || *byte > 255) return false;
    const int slot = static_cast<int>(*byte & 3);
    if (slot < 1 || slot > 2) return true;  // a byte for a slot without a rotator here

    // Credits the time up to now to the old line states; otherwise the next tick would move the
    // rotator for that time under the new ones.
    AdvanceMotion();
    const LineBits& bits = options_.bits[static_cast<size_t>(slot - 1)];
    RackRotator& rotator = rotators_[static_cast<size_t>(slot - 1)];
    const auto on = [&](int bit) { return ((*byte >> bit) & 1) != 0; };
    rotator.brakeReleased = on(bits.releaseBrake);
    rotator.cw = on(bits.cw);
    rotator.ccw = on(bits.ccw);
    Log(QStringLiteral("slot %1: brake %2, cw %3, ccw %4, reading %5")
            .arg(slot)
            .arg(rotator.brakeReleased ? "released" : "engaged", rotator.cw ? "on" : "off", rotator.ccw ? "on" : "off")
            .arg(rotator.Reading(options_)));
    return true;
}

bool RackSimulator::Serves(const QString& topic, const QString& item) const {
    return zrk::bus::SameName(topic, options_.topic) && zrk::bus::SameName(item, QStringLiteral("PCIOItem"));
}

void RackSimulator::Refuse(const QString& topic, const QString& item) {
    Log(QStringLiteral("refused topic \"%1\" item \"%2\"").arg(topic, item));
    // Once an error reply is sent, Qt ignores the slot's return value, so the empty string from
    // Request never reaches the caller.
    sendErrorReply(QString::fromLatin1(zrk::bus::kNotProcessedError),
                   QStringLiteral("no item \"%1\" on topic \"%2\"").arg(item, topic));
}

void RackSimulator::Execute(const QString& topic, const QString& data) {
    if (!zrk::bus::SameName(topic, options_.topic)) {
        Log(QStringLiteral("refused execute on topic \"%1\"").arg(topic));
        sendErrorReply(QString::fromLatin1(zrk::bus::kNotProcessedError),
                       QStringLiteral("topic \"%1\" is not served").arg(topic));
        return;
    }
    Log(QStringLiteral("execute \"%1\" from %2").arg(data, message().service()));
    if (!ApplyCommand(data)) Log(QStringLiteral("ignored: not a command for card %1").arg(options_.card));
}

QString RackSimulator::Request(const QString& topic, const QString& item) {
    if (!Serves(topic, item)) {
        Refuse(topic, item);
        return {};
    }
    Log(QStringLiteral("request -> \"%1\"").arg(item_));
    return item_;
}

void RackSimulator::Advise(const QString& topic, const QString& item) {
    if (!Serves(topic, item)) return Refuse(topic, item);
    const QString client = message().service();
    // A repeated Advise changes nothing, so a single Unadvise ends the link however often the
    // client advised.
    if (advised_.insert(client).second) {
        leaving_.addWatchedService(client);
        Log(QStringLiteral("advise from %1").arg(client));
    }
}

void RackSimulator::Unadvise(const QString& topic, const QString& item) {
    if (!Serves(topic, item)) return Refuse(topic, item);
    const QString client = message().service();
    if (advised_.erase(client) > 0) {
        leaving_.removeWatchedService(client);
        Log(QStringLiteral("unadvise from %1").arg(client));
    }
}

void RackSimulator::Log(const QString& line) const {
    if (options_.verbose) std::fprintf(stderr, "zrk-rack-simulator: %s\n", qPrintable(line));
}

}  // namespace ruzevad
