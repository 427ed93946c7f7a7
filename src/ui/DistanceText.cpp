// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DistanceText.h"

#include <QLocale>

#include "map/MapProjection.h"

namespace zrk {

QString DistanceText(double km, bool miles) {
    const QLocale locale;
    QString text = QStringLiteral("%1 km").arg(locale.toString(qRound64(km)));
    if (miles) text += QStringLiteral(" (%1 mi)").arg(locale.toString(qRound64(km / kKmPerMile)));
    return text;
}

bool LocaleUsesMiles() { return QLocale().measurementSystem() != QLocale::MetricSystem; }

}  // namespace zrk
