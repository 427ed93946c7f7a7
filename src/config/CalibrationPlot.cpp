// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/CalibrationPlot.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "control/CalibrationPoints.h"

namespace zrk {
namespace {

const QColor kBeforeColour(150, 150, 150);
const QColor kNewColour(31, 95, 191);
const QColor kPointColour(192, 57, 43);
const QColor kEndColour(40, 40, 40);
const QColor kGridColour(225, 225, 225);
const QColor kStepColour(230, 126, 34);

// One reading step of a 360-degree scale over the whole 8-bit reading.
constexpr double kReadingStepDeg = 360.0 / 255.0;

// Where readings and degrees along the scale lie in a rectangle.
struct Axes {
    QRectF area;
    double top;  // degrees at the top edge
    double X(double reading) const { return area.left() + reading / 255.0 * area.width(); }
    double Y(double degrees) const { return area.bottom() - degrees / top * area.height(); }
};

RotorSlot ShapeOf(const CalibrationPicture& picture) {
    RotorSlot shape;
    shape.CenterSouth = picture.centerSouth;
    shape.RotationRange = picture.rotationRange;
    return shape;
}

QString Deg(double degrees) { return QString::fromStdString(DegreesText(degrees)) + QChar(0xB0); }

void DrawGrid(QPainter& p, const Axes& axes, const RotorSlot& shape, double stepDeg) {
    p.setPen(QPen(kGridColour, 1));
    for (int reading = 0; reading <= 256; reading += 32) {
        const double x = axes.X(std::min(reading, 255));
        p.drawLine(QPointF(x, axes.area.top()), QPointF(x, axes.area.bottom()));
    }
    for (double d = 0; d <= axes.top + 0.01; d += stepDeg)
        p.drawLine(QPointF(axes.area.left(), axes.Y(d)), QPointF(axes.area.right(), axes.Y(d)));
    p.setPen(Qt::black);
    p.drawRect(axes.area);
    const QFontMetricsF metrics(p.font());
    for (int reading = 0; reading <= 256; reading += 32) {
        const int shown = std::min(reading, 255);
        const QString text = QString::number(shown);
        p.drawText(QPointF(axes.X(shown) - metrics.horizontalAdvance(text) / 2, axes.area.bottom() + metrics.ascent() + 3),
                   text);
    }
    for (double d = 0; d <= axes.top + 0.01; d += stepDeg) {
        const QString text = Deg(AzimuthOfScale(shape, d));
        p.drawText(QPointF(axes.area.left() - metrics.horizontalAdvance(text) - 4, axes.Y(d) + metrics.ascent() / 2 - 1),
                   text);
    }
}

void DrawCurve(QPainter& p, const Axes& axes, const RotorSlot& shape,
               const std::array<int16_t, kCalibrationSize>& table, const QPen& pen) {
    QPainterPath path;
    for (int k = 0; k < kCalibrationSize; ++k) {
        const QPointF at(axes.X(k), axes.Y(ScaleOfAzimuth(shape, table[static_cast<size_t>(k)])));
        if (k == 0) path.moveTo(at);
        else path.lineTo(at);
    }
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void DrawEnds(QPainter& p, const Axes& axes, const CalibrationPicture& picture) {
    p.setPen(QPen(kEndColour, 1, Qt::DashLine));
    for (const int reading : {picture.lowEnd, picture.highEnd})
        p.drawLine(QPointF(axes.X(reading), axes.area.top()), QPointF(axes.X(reading), axes.area.bottom()));
}

void DrawPoints(QPainter& p, const Axes& axes, const RotorSlot& shape, const CalibrationPicture& picture) {
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(kPointColour);
    for (const AssistantPoint& point : picture.points)
        p.drawEllipse(QPointF(axes.X(point.reading), axes.Y(ScaleOfAzimuth(shape, point.azimuthDeg))), 4.5, 4.5);
}

void DrawLegend(QPainter& p, const Axes& axes) {
    const QFontMetricsF metrics(p.font());
    double x = axes.area.left() + 8;
    const double y = axes.area.top() + 6 + metrics.ascent();
    const auto entry = [&](const QString& text, const std::function<void(QPointF)>& mark) {
        mark(QPointF(x, y - metrics.ascent() / 3));
        x += 22;
        p.setPen(Qt::black);
        p.drawText(QPointF(x, y), text);
        x += metrics.horizontalAdvance(text) + 14;
    };
    entry(QStringLiteral("before"), [&](QPointF at) {
        p.setPen(QPen(kBeforeColour, 2));
        p.drawLine(at, at + QPointF(18, 0));
    });
    entry(QStringLiteral("new curve"), [&](QPointF at) {
        p.setPen(QPen(kNewColour, 2.5));
        p.drawLine(at, at + QPointF(18, 0));
    });
    entry(QStringLiteral("points"), [&](QPointF at) {
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(kPointColour);
        p.drawEllipse(at + QPointF(9, 0), 4.5, 4.5);
    });
    entry(QStringLiteral("stops"), [&](QPointF at) {
        p.setPen(QPen(kEndColour, 1, Qt::DashLine));
        p.drawLine(at + QPointF(9, -6), at + QPointF(9, 6));
    });
}

// Under the curves, on the same readings: how far the two curves lie apart
// at every reading, and the error at each point before and after as bars.
void DrawErrors(QPainter& p, const QRectF& area, const CalibrationPicture& picture) {
    const RotorSlot shape = ShapeOf(picture);
    std::array<double, kCalibrationSize> apart{};
    double largest = kReadingStepDeg * 1.5;
    for (size_t k = 0; k < apart.size(); ++k) {
        apart[k] = AzimuthDistance(shape, picture.before[k], picture.after[k]);
        largest = std::max(largest, apart[k]);
    }
    for (const PointError& e : picture.errors) largest = std::max({largest, e.before, e.after});
    const QFontMetricsF metrics(p.font());
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(area);
    p.drawText(QPointF(area.left() + 6, area.top() + metrics.ascent() + 3),
               QStringLiteral("degrees apart: the curves (line), each point before and after (bars), "
                              "a reading step (dashed)"));
    // Room for the title and for the bars' figures above them.
    const QRectF bars(QPointF(area.left(), area.top() + 2 * metrics.height() + 4), area.bottomRight());
    const Axes axes{bars, largest};
    p.setPen(QPen(kStepColour, 1, Qt::DashLine));
    p.drawLine(QPointF(area.left(), axes.Y(kReadingStepDeg)), QPointF(area.right(), axes.Y(kReadingStepDeg)));
    QPainterPath line;
    for (int k = 0; k < kCalibrationSize; ++k) {
        const QPointF at(axes.X(k), axes.Y(apart[static_cast<size_t>(k)]));
        if (k == 0) line.moveTo(at);
        else line.lineTo(at);
    }
    p.setPen(QPen(kNewColour.lighter(150), 1.5));
    p.drawPath(line);
    const double width = 7;
    for (size_t i = 0; i < picture.points.size() && i < picture.errors.size(); ++i) {
        const double x = axes.X(picture.points[i].reading);
        const PointError& e = picture.errors[i];
        const auto bar = [&](double left, double value, const QColor& colour) {
            const QRectF shown(QPointF(left, axes.Y(value)), QPointF(left + width, bars.bottom()));
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRect(shown);
            const QString text = QString::fromStdString(DegreesText(value));
            p.setPen(colour.darker(130));
            p.drawText(QPointF(left + width / 2 - metrics.horizontalAdvance(text) / 2, shown.top() - 2), text);
        };
        bar(x - width - 1, e.before, kBeforeColour);
        bar(x + 1, e.after, kNewColour);
    }
}

}  // namespace

CalibrationPicture PictureOf(const CalibrationAssistant& assistant, const RotorSlot& slot) {
    CalibrationPicture picture;
    picture.centerSouth = slot.CenterSouth;
    picture.rotationRange = slot.RotationRange;
    picture.before = assistant.BeforeCurve();
    picture.after = assistant.NewCurve();
    picture.lowEnd = assistant.EndReading(ScaleEnd::CounterClockwise);
    picture.highEnd = assistant.EndReading(ScaleEnd::Clockwise);
    picture.points = assistant.Points();
    picture.errors = assistant.Errors();
    return picture;
}

QImage DrawCalibrationPicture(const CalibrationPicture& picture, QSize size, double devicePixelRatio) {
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);

    const RotorSlot shape = ShapeOf(picture);
    const double range = std::max<int>(picture.rotationRange, 1);
    const double stepDeg = range >= 180 ? 90 : 15;
    const QRectF whole(QPointF(46, 10), QPointF(size.width() - 12, size.height() - 8));
    const double errorsHeight = whole.height() * 0.32;
    const QRectF curveArea(whole.topLeft(), QPointF(whole.right(), whole.bottom() - errorsHeight - 34));
    const QRectF errorArea(QPointF(whole.left(), whole.bottom() - errorsHeight), whole.bottomRight());

    const Axes axes{curveArea, range};
    DrawGrid(p, axes, shape, stepDeg);
    DrawEnds(p, axes, picture);
    DrawCurve(p, axes, shape, picture.before, QPen(kBeforeColour, 2));
    DrawCurve(p, axes, shape, picture.after, QPen(kNewColour, 2.5));
    DrawPoints(p, axes, shape, picture);
    DrawLegend(p, axes);
    DrawErrors(p, errorArea, picture);
    p.setPen(Qt::black);
    p.drawText(QPointF(2, curveArea.bottom() + 2 * QFontMetricsF(font).ascent() + 5), QStringLiteral("reading"));
    return image;
}

}  // namespace zrk
