// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CompassImage.h"

#include "platform/DesignSize.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QMouseEvent>
#include <QPainter>

namespace zrk {
namespace {

// The colour of the heading and target lines.
const QColor kPenRed(255, 0, 0);
// The stops' marks, in the navy of the compass letters.
const QColor kStopNavy(0, 0, 128);
// Lengths of the dial's ticks and of a stop's mark, in bitmap pixels.
constexpr int kTickLength = 4;
constexpr int kLongTickLength = 8;
constexpr int kStopLength = 16;

}  // namespace

CompassImage::CompassImage(QWidget* parent)
    : QWidget(parent), bitmap_(kBitmapSize, kBitmapSize, QImage::Format_RGB32) {
    bitmap_.fill(Qt::white);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CompassImage::DrawLine(QPoint from, QPoint to, QColor colour, int width, bool dotted, bool notXor) {
    QPainter p(&bitmap_);
    if (notXor) p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    QPen pen(colour, width, dotted ? Qt::DotLine : Qt::SolidLine);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(from, to);
    // Only where the line lies is painted again: most lines cover a small
    // part of the face, and a scaled face costs by the pixel.
    const int reach = width + 1;
    UpdateBitmapRect(QRect(from, to).normalized().adjusted(-reach, -reach, reach, reach));
}

void CompassImage::UpdateBitmapRect(const QRect& bitmapRect) {
    if (AtDesignDensity()) {
        const double ratio = devicePixelRatioF();
        const QRectF shown(QPointF(bitmapRect.topLeft()) / ratio + BitmapOrigin(), QSizeF(bitmapRect.size()) / ratio);
        update(shown.toAlignedRect().adjusted(-1, -1, 1, 1));
        return;
    }
    // Scaled and filtered, a bitmap pixel reaches into its neighbours.
    const double sx = double(width()) / kBitmapSize, sy = double(height()) / kBitmapSize;
    const QRectF shown(bitmapRect.x() * sx, bitmapRect.y() * sy, bitmapRect.width() * sx, bitmapRect.height() * sy);
    update(shown.toAlignedRect().adjusted(-2, -2, 2, 2));
}

void CompassImage::DrawFace() {
    bitmap_.fill(Qt::white);
    QPainter p(&bitmap_);
    p.setPen(QPen(QColor(0, 0, 0), 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QRect(1, 1, kBitmapSize - 2, kBitmapSize - 2));
    p.end();
    CompassCenterX_ = static_cast<int16_t>(bitmap_.width() / 2);
    CompassCenterY_ = static_cast<int16_t>(bitmap_.height() / 2);
    CompassRadius_ = static_cast<uint16_t>(CompassCenterX_);
    const int cx = CompassCenterX_;
    const int cy = CompassCenterY_;
    // Inside the circle's line, which is two pixels wide.
    const int rim = CompassRadius_ - 2;
    p.begin(&bitmap_);
    p.setPen(QPen(QColor(0, 0, 0), 1));
    for (int azimuth = 0; azimuth < 360; azimuth += 10)
        DrawRadial(p, azimuth, rim - (azimuth % 30 == 0 ? kLongTickLength : kTickLength), rim);
    p.end();
    DrawLine({0, cy}, {2 * cx, cy}, QColor(128, 128, 128), 1, false, false);
    DrawLine({cx, 0}, {cx, 2 * cy}, QColor(128, 128, 128), 1, false, false);
    p.begin(&bitmap_);
    p.setPen(QPen(kStopNavy, 3, Qt::SolidLine, Qt::FlatCap));
    for (const int stop : stops_) DrawRadial(p, stop, rim - kStopLength, rim);
}

void CompassImage::DrawRadial(QPainter& p, int azimuth, int fromRadius, int toRadius) {
    const auto at = [&](int radius) {
        const DialGeometry circle{CompassCenterX_, CompassCenterY_, static_cast<uint16_t>(radius)};
        const DialPoint end = AzimuthEndPoint(circle, azimuth);
        return QPoint(end.x, end.y);
    };
    p.drawLine(at(fromRadius), at(toRadius));
}

void CompassImage::SetStops(std::vector<int> stopAzimuths) {
    if (stopAzimuths == stops_) return;
    stops_ = std::move(stopAzimuths);
    DrawFace();
    // The target line over the new face; the azimuth it pointed at stays.
    const int16_t shot = ShotAzimuth_;
    DrawDotLine(TargetPointX_, TargetPointY_);
    ShotAzimuth_ = shot;
    update();
}

void CompassImage::DrawFromCentre(DialPoint end, int width, bool dotted) {
    DrawLine({CompassCenterX_, CompassCenterY_}, {end.x, end.y}, kPenRed, width, dotted, true);
}

void CompassImage::DrawSolidLine(int16_t azimuth) {
    if (azimuth == 1000) return;
    DrawFromCentre(AzimuthEndPoint(Dial(), azimuth), 3, false);
}

void CompassImage::DrawDotLineAngle(int16_t azimuth) {
    if (azimuth == 1000) return;
    const DialPoint end = AzimuthEndPoint(Dial(), azimuth);
    DrawFromCentre(end, 1, true);
    TargetPointX_ = static_cast<int16_t>(end.x);
    TargetPointY_ = static_cast<int16_t>(end.y);
}

void CompassImage::DrawDotLine(int16_t x, int16_t y) {
    if (x == 0 && y == 0) return;
    const PointedDirection pointed = PointedAzimuth(Dial(), {x, y});
    ShotAzimuth_ = pointed.azimuth;
    DrawFromCentre(pointed.end, 1, true);
}

void CompassImage::ReplaceTargetLine(int16_t azimuth) {
    DrawDotLine(TargetPointX_, TargetPointY_);
    DrawDotLineAngle(azimuth);
}

void CompassImage::ShootPress(int x, int y) {
    ShootActive_ = true;
    DrawDotLine(TargetPointX_, TargetPointY_);
    DrawDotLine(static_cast<int16_t>(x), static_cast<int16_t>(y));
    TargetPointX_ = static_cast<int16_t>(x);
    TargetPointY_ = static_cast<int16_t>(y);
}

void CompassImage::ShootMove(int x, int y) {
    if (!ShootActive_ || (x == TargetPointX_ && y == TargetPointY_)) return;
    ShootPress(x, y);
}

int16_t CompassImage::ShootRelease() {
    ShootActive_ = false;
    return ShotAzimuth_;
}

namespace {

// The first whole device pixel at or after a device position; a hair below
// a whole number counts as that number.
QPointF WholeDevicePixelFrom(QPointF device) {
    return {std::ceil(device.x() - 1e-6), std::ceil(device.y() - 1e-6)};
}

}  // namespace

void CompassImage::Place(int designLeft, int designTop) {
    PlaceDesign(this, designLeft, designTop, kBitmapSize, kBitmapSize);
    if (!AtDesignDensity()) return;
    // Room for the bitmap's device pixels from the first whole device pixel
    // on; the frame around clips what lies beyond.
    const int side = static_cast<int>(std::ceil((kBitmapSize + 1) / DevicePixelRatio()));
    resize(side, side);
}

QPointF CompassImage::BitmapOrigin() const {
    const double ratio = devicePixelRatioF();
    const QPointF device = mapTo(window(), QPointF(0, 0)) * ratio;
    return WholeDevicePixelFrom(device) / ratio - mapTo(window(), QPointF(0, 0));
}

QPoint CompassImage::ToBitmap(QPointF widgetPos) const {
    if (AtDesignDensity()) {
        const QPointF device = (widgetPos - BitmapOrigin()) * devicePixelRatioF();
        return {static_cast<int>(std::floor(device.x() + 1e-6)), static_cast<int>(std::floor(device.y() + 1e-6))};
    }
    const double sx = width() > 0 ? double(kBitmapSize) / width() : 1.0;
    const double sy = height() > 0 ? double(kBitmapSize) / height() : 1.0;
    return {static_cast<int>(std::floor(widgetPos.x() * sx)), static_cast<int>(std::floor(widgetPos.y() * sy))};
}

void CompassImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (AtDesignDensity()) {
        // Pixel for pixel on the device, from the first whole device pixel
        // of the widget on whatever the bitmap is painted into (the window,
        // or a grab of this widget alone).
        const double ratio = devicePixelRatioF();
        const QPointF device = p.deviceTransform().map(QPointF(0, 0));
        const QPointF origin = (WholeDevicePixelFrom(device) - device) / ratio;
        p.fillRect(rect(), Qt::white);
        p.drawImage(QRectF(origin, QSizeF(bitmap_.size()) / ratio), bitmap_);
        return;
    }
    // Scaled, it is filtered so that one-pixel lines do not fall between
    // screen pixels.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), bitmap_);
}

void CompassImage::mousePressEvent(QMouseEvent* event) {
    const QPoint pt = ToBitmap(event->position());
    emit MouseDown(pt.x(), pt.y());
}

void CompassImage::mouseMoveEvent(QMouseEvent* event) {
    // Qt keeps sending moves to this widget while a button is held, also
    // outside it: that is the capture point and shoot needs.
    const QPoint pt = ToBitmap(event->position());
    emit MouseMove(pt.x(), pt.y());
}

void CompassImage::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pt = ToBitmap(event->position());
    emit MouseUp(pt.x(), pt.y());
}

}  // namespace zrk
