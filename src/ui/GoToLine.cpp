// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/GoToLine.h"

#include "control/Steering.h"
#include "map/MapProjection.h"
#include "platform/Text.h"
#include "sky/Sky.h"
#include "ui/DistanceText.h"

namespace zrk {
namespace {

QString Degrees(int degrees) { return QStringLiteral("%1\u00b0").arg(degrees); }

// A reason that goes after a colon: its first letter small, unless the
// word is a name written in capitals ("ZRK.LIB").
QString AfterColon(const std::string& reason) {
    QString text = QString::fromStdString(reason);
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower()) text[0] = text[0].toLower();
    return text;
}

QString Shown(const std::string& typed) { return QString::fromStdString(UpperCase(typed)).trimmed(); }

// What the bearing was worked out for: "DL1ABC → JO62QM: 62°, 635 km",
// "JO62QM LP: 242°, 39,400 km", "200°".
QString Target(const GoToOutcome& o, const RotorTable& table, bool miles) {
    const GoToDecision& d = o.decision;
    if (!d.stationLocator) return Degrees(*d.bearing);
    const std::string station = UpperCase(*d.stationLocator);
    QString text;
    if (d.entryText) {
        // A call looked up: the call as typed, then the locator found.
        const std::optional<std::string> call = d.longPath ? LongPathTarget(o.typed) : std::optional(o.typed);
        text = Shown(call.value_or(o.typed)) + QStringLiteral(" \u2192 ");
    }
    text += QString::fromStdString(station);
    if (d.longPath) text += QStringLiteral(" LP");
    const double shortKm = DistanceKm(LocatorCentre(table.Locator), LocatorCentre(station));
    const double km = d.longPath ? LongPathKm(shortKm) : shortKm;
    return text + QStringLiteral(": %1, %2").arg(Degrees(*d.bearing), DistanceText(km, miles));
}

}  // namespace

QString GoToLine(const GoToOutcome& o, const RotorTable& table, int slot, bool miles) {
    const QString typed = Shown(o.typed);
    if (!o.libraryProblem.empty()) return typed + QStringLiteral(": ") + QString::fromStdString(o.libraryProblem);
    if (!o.decision.bearing) {
        if (typed.isEmpty()) return QStringLiteral("Type an azimuth (0 to 360), a locator or a call, then Enter");
        return typed + QStringLiteral(": ") + AfterColon(o.decision.problem);
    }
    const QString target = Target(o, table, miles);
    const QString from = o.headingFrom ? Degrees(*o.headingFrom) : QStringLiteral("?");
    switch (o.verdict) {
    case MoveVerdict::Ok:
        return target + QStringLiteral(", turning from ") + from;
    case MoveVerdict::TooShort:
        return target + QStringLiteral(", already there (") + from + QStringLiteral(")");
    default:
        return target + QStringLiteral(", not turned: ") +
               AfterColon(RefusalText(table, slot, o.verdict, *o.decision.bearing));
    }
}

}  // namespace zrk
