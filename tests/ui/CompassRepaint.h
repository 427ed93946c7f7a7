// SPDX-License-Identifier: GPL-3.0-or-later
// The compass paints again only the part a new line covers: every pixel a
// line changes on the widget must lie in what is painted after it, at the
// screen density of the test binary (scaled, or pixel for pixel).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QTest>

#include "ui/CompassImage.h"

namespace zrk::test {

// Collects the regions `widget` is painted in.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget& widget) : widget_(widget) { widget_.installEventFilter(this); }
    ~PaintRecorder() override { widget_.removeEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &widget_ && event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QWidget& widget_;
};

// Draws heading lines in every direction, and the dotted target line, on
// `compass` (shown at `size`); each time, what the widget then shows
// differs from what it showed only where it was painted again.
inline void ExpectLinesPaintWhatTheyChange(CompassImage& compass, QSize size) {
    compass.resize(size);
    compass.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&compass));
    compass.DrawFace();
    QApplication::processEvents();
    struct Line {
        const char* what;
        std::function<void()> draw;
    };
    const Line lines[] = {
        {"heading 0", [&] { compass.DrawSolidLine(0); }},
        {"heading 37", [&] { compass.DrawSolidLine(37); }},
        {"heading 90", [&] { compass.DrawSolidLine(90); }},
        {"heading 181", [&] { compass.DrawSolidLine(181); }},
        {"heading 300", [&] { compass.DrawSolidLine(300); }},
        {"heading 37 taken off", [&] { compass.DrawSolidLine(37); }},
        {"target 250", [&] { compass.DrawDotLineAngle(250); }},
        {"target moved to 10", [&] { compass.ReplaceTargetLine(10); }},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.what);
        const QImage before = compass.grab().toImage();
        QRegion painted;
        {
            PaintRecorder recorder(compass);
            line.draw();
            QApplication::processEvents();
            painted = recorder.painted;
        }
        const QImage after = compass.grab().toImage();
        ASSERT_EQ(before.size(), after.size());
        const double ratio = after.devicePixelRatio();
        int changed = 0, outside = 0;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                if (before.pixel(x, y) == after.pixel(x, y)) continue;
                ++changed;
                const QPoint logical(static_cast<int>(x / ratio), static_cast<int>(y / ratio));
                if (!painted.contains(logical)) ++outside;
            }
        }
        EXPECT_GT(changed, 0) << "the line shows";
        EXPECT_EQ(outside, 0) << "of " << changed << " changed pixels, these were not painted again";
        EXPECT_LT(painted.boundingRect().width() * painted.boundingRect().height(), size.width() * size.height())
            << "only the line's part is painted";
    }
}

}  // namespace zrk::test
