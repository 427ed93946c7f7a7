// SPDX-License-Identifier: GPL-3.0-or-later
// zrk-rack-simulator, the stand-in for RUZEVAD: a headless PCIO rack
// simulator on the desktop bus, for running and testing ZRK Rotator in PCIO
// mode without the rack.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QStringList>
#include <QTimer>

#include "RackSimulator.h"
#include "Version.h"
#include "platform/DesktopBus.h"

namespace {

using ruzevad::LineBits;
using ruzevad::RackOptions;

// Turns the command line into a checked RackOptions, claims the bus name, exports a RackSimulator
// object and runs the event loop until the session bus is gone. The small readers above
// ReadOptions each convert one option text and end the process through Fail with status 2 when it
// does not fit, so their callers go on without testing for errors. The order in main matters:
// options come first, then the bus connection, then the name, and the rack is created and exported
// once the name is held.
[[noreturn]] void Fail(const QString& text) {
    std::fprintf(stderr, "zrk-rack-simulator: %s\n", qPrintable(text));
    std::exit(2);
}

// "N" for both rotators or "N,M" for rotator 1 and rotator 2.
std::array<double, 2> Pair(const QString& text, const QString& option) {
    // A split yields at least one part even for an empty text, so the index below cannot go under
    // zero. With "2" both rotators read part 0; with "2,5" rotator 1 gets 2 and rotator 2 gets 5.
    // An empty part, as in "2,", fails the number conversion.
    const QStringList parts = text.split(u',');
    if (parts.size() > 2) Fail(QStringLiteral("--%1 takes N or N,M").arg(option));
    std::array<double, 2> values{};
    for (size_t i = 0; i < 2; ++i) {
        bool ok = false;
        values[i] = parts[static_cast<qsizetype>(std::min<size_t>(i, size_t(parts.size() - 1)))].toDouble(&ok);
        if (!ok) Fail(QStringLiteral("--%1: \"%2\" is not a number").arg(option, text));
    }
    return values;
}

// Reads the pair as doubles and compares each with its whole part, so "2.5" is refused because 2
// differs from 2.5, while "2.0" passes as 2.
std::array<int, 2> BitPair(const QString& text, const QString& option) {
    std::array<int, 2> bits{};
    const auto values = Pair(text, option);
    for (size_t i = 0; i < 2; ++i) {
        bits[i] = static_cast<int>(values[i]);
        // Bits 0 and 1 of the output byte carry the number of the served slot.
        if (bits[i] != values[i] || bits[i] < 2 || bits[i] > 7)
            Fail(QStringLiteral("--%1: bit numbers are 2 to 7 (bits 0 and 1 carry the slot number)").arg(option));
    }
    return bits;
}

double Number(const QString& text, const QString& option) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Written as a negated comparison so that a NaN, which QString can parse, is refused as well;
    // value <= 0 would let it through. The travel has to be above zero because the reading is
    // divided by it.
    if (!ok || !(value > 0)) Fail(QStringLiteral("--%1: a positive number").arg(option));
    return value;
}

// Both limits are allowed values. Text with a fraction, such as "5.5", fails in toInt before the
// range is looked at.
int WholeNumber(const QString& text, const QString& option, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        Fail(QStringLiteral("--%1: a whole number from %2 to %3").arg(option).arg(low).arg(high));
    return value;
}

RackOptions ReadOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stand-in for the PCIO rack program: one card with two simulated rotators on inputs 1 and 2, served on the "
        "session bus as org.zrkrotator.RUZEVAD. A rotator turns while the command's output byte for its slot (bits "
        "0 and 1) has its brake-release line and one motor line on. The cw line turns it towards lower readings. "
        "Readings go out one per notice on the item PCIOItem."));
    parser.addHelpOption();
    // --version alone: -v is --verbose.
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Displays version information."));
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("topic"), QStringLiteral("Topic to serve (default PCIOConv)."),
                                 QStringLiteral("[topic]"));
    const QCommandLineOption card({QStringLiteral("c"), QStringLiteral("card")},
                                  QStringLiteral("Card number, as pcioPort in the settings (default 1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption release(QStringLiteral("release-bit"),
                                     QStringLiteral("Bit of the brake-release line, as BitReleaseBreak; N for both "
                                                    "rotators or N,M (default 2,5)."),
                                     QStringLiteral("n[,m]"), QStringLiteral("2,5"));
    const QCommandLineOption cw(QStringLiteral("cw-bit"),
                                QStringLiteral("Bit of the line the program drives as Bitcw (default 3,6)."),
                                QStringLiteral("n[,m]"), QStringLiteral("3,6"));
    const QCommandLineOption ccw(QStringLiteral("ccw-bit"),
                                 QStringLiteral("Bit of the line the program drives as Bitccw (default 4,7)."),
                                 QStringLiteral("n[,m]"), QStringLiteral("4,7"));
    const QCommandLineOption speed(QStringLiteral("speed"), QStringLiteral("Turning speed (default 6)."),
                                   QStringLiteral("deg/s"), QStringLiteral("6"));
    const QCommandLineOption travel(QStringLiteral("travel"),
                                    QStringLiteral("Travel from stop to stop (default 360)."), QStringLiteral("deg"),
                                    QStringLiteral("360"));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Start positions from the counter-clockwise stop (default 180)."),
                                   QStringLiteral("deg[,deg]"), QStringLiteral("180"));
    const QCommandLineOption reverse(QStringLiteral("reverse"),
                                     QStringLiteral("The cw line turns towards higher readings (for slots with "
                                                    "ReverseControl)."));
    const QCommandLineOption period(QStringLiteral("period"),
                                    QStringLiteral("Time between two published readings (default 55)."),
                                    QStringLiteral("ms"), QStringLiteral("55"));
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")},
                                     QStringLiteral("Log every call received on standard error."));
    parser.addOptions({card, release, cw, ccw, speed, travel, start, reverse, period, verbose});
    // Prints the help or reports an unknown option and ends the process itself, so the code below
    // sees a command line that parsed.
    parser.process(app);
    // The version option is a plain option of this program, so the parser does not act on it. It
    // is handled before the values are checked, which lets it work next to an invalid one.
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        std::exit(0);
    }

    // Apart from the topic, the default values that count are the texts given to the parser above:
    // they overwrite the ones in RackOptions, so changing a number there alone has no effect on
    // this program.
    RackOptions options;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) Fail(QStringLiteral("one topic at most"));
    if (!positional.isEmpty()) options.topic = positional.front();
    // The upper limit keeps the card within the three digits it has in the item text.
    options.card = WholeNumber(parser.value(card), QStringLiteral("card"), 0, 255);
    const auto releaseBits = BitPair(parser.value(release), QStringLiteral("release-bit"));
    const auto cwBits = BitPair(parser.value(cw), QStringLiteral("cw-bit"));
    const auto ccwBits = BitPair(parser.value(ccw), QStringLiteral("ccw-bit"));
    for (size_t i = 0; i < 2; ++i) {
        options.bits[i] = LineBits{releaseBits[i], cwBits[i], ccwBits[i]};
        // Checked per rotator, since a command addresses one slot and the two rotators may share
        // bit numbers. For example, --cw-bit 5 alone gives rotator 1 the bits 2, 5, 4, which pass,
        // and rotator 2 the bits 5, 5, 7, which end the program.
        if (releaseBits[i] == cwBits[i] || releaseBits[i] == ccwBits[i] || cwBits[i] == ccwBits[i])
            Fail(QStringLiteral("the three lines of rotator %1 need three different bits").arg(i + 1));
    }
    options.speedDegPerSec = Number(parser.value(speed), QStringLiteral("speed"));
    options.travelDeg = Number(parser.value(travel), QStringLiteral("travel"));
    options.startDeg = Pair(parser.value(start), QStringLiteral("start"));
    // Needs the travel read above. With --travel 90 the default start of 180 becomes 90, the
    // clockwise stop; a negative start becomes 0.
    for (double& position : options.startDeg) position = std::clamp(position, 0.0, options.travelDeg);
    options.reversed = parser.isSet(reverse);
    // A period of 0 is refused because a QTimer with that interval fires whenever the event loop
    // is idle.
    options.periodMs = WholeNumber(parser.value(period), QStringLiteral("period"), 1, 60000);
    options.verbose = parser.isSet(verbose);
    return options;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Has to exist before the parser, the bus and the timers are used. The name and version are
    // set before ReadOptions because --version prints them and exits there.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zrk-rack-simulator"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(zrk::kVersion));
    const RackOptions options = ReadOptions(app);

    const QString service = zrk::bus::ServiceName(QStringLiteral("RUZEVAD"));
    // Tested ahead of the claim so that the message can carry the bus's own error text.
    if (!QDBusConnection::sessionBus().isConnected())
        Fail(QStringLiteral("cannot serve %1 without the session bus (%2)")
                 .arg(service, QDBusConnection::sessionBus().lastError().message()));
    // Fail does not return, so the two failing cases need no break and only Registered goes on.
    switch (zrk::bus::ClaimServiceName(service)) {
    case zrk::bus::NameClaim::Registered: break;
    case zrk::bus::NameClaim::Taken: Fail(QStringLiteral("%1 is already served by another program").arg(service));
    case zrk::bus::NameClaim::Unavailable: Fail(QStringLiteral("cannot serve %1 without the session bus").arg(service));
    }
    ruzevad::RackSimulator rack(options);
    // Exports just the slots and signals marked Q_SCRIPTABLE; a new method without that mark stays
    // invisible on the bus. The rack is a local of main and lives until the event loop has ended.
    if (!QDBusConnection::sessionBus().registerObject(QString::fromLatin1(zrk::bus::kObjectPath), &rack,
                                                      QDBusConnection::ExportScriptableSlots |
                                                          QDBusConnection::ExportScriptableSignals))
        Fail(QStringLiteral("cannot export the rack object"));
    if (options.verbose)
        std::fprintf(stderr, "zrk-rack-simulator: serving %s, topic %s, card %d\n", qPrintable(service),
                     qPrintable(options.topic), options.card);

    // The rack ends with its bus (the session ends, a test's private bus goes).
    QTimer busCheck;
    // Losing the bus counts as a normal end, with status 0, noticed within about half a second.
    QObject::connect(&busCheck, &QTimer::timeout, &app, [] {
        if (!QDBusConnection::sessionBus().isConnected()) QCoreApplication::exit(0);
    });
    busCheck.start(500);
    return app.exec();
}
