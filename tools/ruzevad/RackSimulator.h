// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in for the PCIO rack: one card with two simulated rotators on
// inputs 1 and 2, served on the desktop bus like the real rack program.
#pragma once

#include <array>
#include <set>

#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace ruzevad {

struct LineBits {
    int releaseBrake;  // bit numbers 2 to 7 in the command's output byte
    int cw;            // the program drives it while turning towards lower readings
    int ccw;
};

struct RackOptions {
    QString topic = QStringLiteral("PCIOConv");
    int card = 1;
    std::array<LineBits, 2> bits{{{2, 3, 4}, {5, 6, 7}}};
    double speedDegPerSec = 6.0;
    double travelDeg = 360.0;
    std::array<double, 2> startDeg{{180.0, 180.0}};
    bool reversed = false;  // the cw line turns towards higher readings
    int periodMs = 55;
    bool verbose = false;
};

// A rotator between its two stops; it turns while its brake is released and
// exactly one of its motor lines is on. Reading 0 at the counter-clockwise
// stop, 255 at the clockwise one.
struct RackRotator {
    double positionDeg = 180.0;
    bool brakeReleased = false;
    bool cw = false;
    bool ccw = false;

    void Advance(double seconds, const RackOptions& options);
    int Reading(const RackOptions& options) const;
};

class RackSimulator : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zrkrotator.Dde")

public:
    explicit RackSimulator(const RackOptions& options, QObject* parent = nullptr);

    // The item text of one reading: card, input index, value, three digits each.
    QString ItemText(int input) const;
    // Applies a command text; false when it is not one for this card.
    bool ApplyCommand(const QString& text);

public Q_SLOTS:
    Q_SCRIPTABLE void Execute(const QString& topic, const QString& data);
    Q_SCRIPTABLE QString Request(const QString& topic, const QString& item);
    Q_SCRIPTABLE void Advise(const QString& topic, const QString& item);
    Q_SCRIPTABLE void Unadvise(const QString& topic, const QString& item);
    // True: this is the stand-in, not the rack program; the program shows so.
    Q_SCRIPTABLE bool StandIn() const { return true; }

Q_SIGNALS:
    // The warm-link notice: the item has a new reading; clients request it.
    Q_SCRIPTABLE void Changed(const QString& topic, const QString& item);

private:
    bool Serves(const QString& topic, const QString& item) const;
    void Refuse(const QString& topic, const QString& item);
    void Publish();
    void AdvanceMotion();
    void Log(const QString& line) const;

    RackOptions options_;
    std::array<RackRotator, 2> rotators_{};
    QElapsedTimer clock_;
    qint64 lastMs_ = 0;
    QTimer publisher_;
    int nextInput_ = 1;
    QString item_;
    std::set<QString> advised_;  // unique bus names of the advised clients
    QDBusServiceWatcher leaving_;
};

}  // namespace ruzevad
