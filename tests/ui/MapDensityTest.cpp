// SPDX-License-Identifier: GPL-3.0-or-later
// The map window at the density this binary is built for (96, 120 or 144
// dpi: 96 logical dots per inch at a device pixel ratio of 1, 1.25 or 1.5):
// it opens at its design size, 560 x 620 design pixels, whatever its texts
// say.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "map/MapData.h"
#include "platform/DesignSize.h"
#include "ui/MapWindow.h"

namespace zrk {
namespace {

TEST(MapDensity, OpensAtItsDesignSizeWithLongTexts) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_DOUBLE_EQ(screen->logicalDotsPerInch() * screen->devicePixelRatio(), ZRK_TEST_DPI);
    TMapWindow map(QString::fromLatin1(kMapDataFolder));
    map.FinishLoading();
    // The longest station line: a station near the antipode, in miles too.
    map.View()->miles = true;
    map.SetStation(MapStation{"RF73XX", true});
    map.Refresh("JO11SL", {});
    map.show();
    QCoreApplication::processEvents();
    const QSize design(Scaled(560), Scaled(620));
    EXPECT_EQ(map.size(), design) << map.StationLine().toStdString();
    EXPECT_NEAR(map.width() * screen->devicePixelRatio(), 560 * ZRK_TEST_DPI / 120.0, 1.0) << "device pixels";
    EXPECT_GT(map.View()->width(), map.width() * 3 / 4) << "the map keeps most of the window";
    const auto* station = map.findChild<QLabel*>(QStringLiteral("StationText"));
    ASSERT_NE(station, nullptr);
    EXPECT_LE(station->geometry().right(), map.width()) << "the station line wraps inside the window";
    EXPECT_LE(map.Legend()->geometry().bottom(), station->geometry().top());
}

}  // namespace
}  // namespace zrk
