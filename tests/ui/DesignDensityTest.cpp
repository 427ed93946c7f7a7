// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on a screen of the design's own density reached the way
// desktops reach it: 96 logical dots per inch at a device pixel ratio of
// 1.25 (this binary's main asks Qt for that ratio).
#include <cmath>

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include "ui/CompassImage.h"
#include "ui/CompassRepaint.h"
#include "ui/WindowFixture.h"

namespace zrk {
namespace {

class DesignDensity : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        const QScreen* screen = QGuiApplication::primaryScreen();
        ratio = screen->devicePixelRatio();
        ASSERT_DOUBLE_EQ(screen->logicalDotsPerInch() * ratio, 120.0);
        ASSERT_DOUBLE_EQ(ratio, 1.25);
        // The labels over the dial are controls of their own.
        Find<QLabel>("Label5")->hide();
        Find<QLabel>("Label8")->hide();
        window->show();
        image2 = Find<CompassImage>("Image2");
        // The bitmap starts at the first whole device pixel of the view.
        const QPointF topLeft = image2->mapTo(window.get(), QPointF(0, 0)) * ratio;
        deviceOrigin = QPoint(static_cast<int>(std::ceil(topLeft.x() - 1e-6)),
                              static_cast<int>(std::ceil(topLeft.y() - 1e-6)));
    }
    // The centre of the bitmap pixel's device pixel, in window coordinates.
    QPointF WindowPointOf(int x, int y) const {
        return (QPointF(deviceOrigin) + QPointF(x + 0.5, y + 0.5)) / ratio;
    }

    double ratio = 1;
    CompassImage* image2 = nullptr;
    QPoint deviceOrigin;
};

TEST_F(DesignDensity, BitmapShowsPixelForPixel) {
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage part = shown.copy(QRect(deviceOrigin, QSize(173, 173)));
    EXPECT_EQ(part, image2->Bitmap().convertToFormat(QImage::Format_RGB32))
        << "the one-pixel cross-hair and circle are not resampled";
}

TEST_F(DesignDensity, EveryBitmapPixelHasItsOwnPress) {
    int wrong = 0;
    QString first;
    for (int y = 0; y < 173; ++y) {
        for (int x = 0; x < 173; ++x) {
            const QPointF at = WindowPointOf(x, y);
            const QPoint got = image2->ToBitmap(image2->mapFrom(window.get(), at));
            const bool hit = window->childAt(at.toPoint()) == image2;
            if (got == QPoint(x, y) && hit) continue;
            if (wrong++ == 0)
                first = QStringLiteral("(%1,%2) gives (%3,%4)%5").arg(x).arg(y).arg(got.x()).arg(got.y())
                            .arg(hit ? "" : ", outside the view");
        }
    }
    EXPECT_EQ(wrong, 0) << first.toStdString();

    // A real press on the last pixel of the last row and column.
    int pressedX = -1, pressedY = -1;
    QObject::connect(image2, &CompassImage::MouseDown, image2, [&](int x, int y) {
        pressedX = x;
        pressedY = y;
    });
    const QPointF local = image2->mapFrom(window.get(), WindowPointOf(172, 172));
    QMouseEvent press(QEvent::MouseButtonPress, local, image2->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(image2, &press);
    EXPECT_EQ(pressedX, 172);
    EXPECT_EQ(pressedY, 172);
}

// Pixel for pixel on the device, a new line is painted again where its
// device pixels fall.
TEST(CompassRepaint, LinesAtTheDesignDensityPaintWhatTheyChange) {
    CompassImage compass;
    test::ExpectLinesPaintWhatTheyChange(compass, QSize(140, 140));
}

}  // namespace
}  // namespace zrk
