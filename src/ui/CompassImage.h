// SPDX-License-Identifier: GPL-3.0-or-later
// The compass view: a 173 x 173 bitmap that is the model of the picture, the
// dial's geometry, the target line and the state of point and shoot.
// Everything is drawn into the bitmap; painting only shows it: pixel for
// pixel on the device at the design's density, else scaled to the widget.
// Mouse positions are reported in bitmap coordinates, also outside the image
// while a button is held.
//
// The heading line (solid, 3 pixels) and the target line (dotted) are drawn
// with not-XOR, so drawing a line again removes it and the two lines may
// cross each other, the circle and the cross-hair.
#pragma once

#include <cstdint>
#include <vector>

#include <QImage>
#include <QWidget>

#include "ui/CompassGeometry.h"

class QPainter;

namespace zrk {

class CompassImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBitmapSize = 173;

    explicit CompassImage(QWidget* parent = nullptr);

    QImage& Bitmap() { return bitmap_; }
    const QImage& Bitmap() const { return bitmap_; }

    // A line from `from` to `to` (start pixel included, end pixel excluded)
    // in the pen colour; with notXor each pixel becomes NOT(pen XOR pixel), so
    // drawing the same line again gives the pixels back.
    void DrawLine(QPoint from, QPoint to, QColor colour, int width, bool dotted, bool notXor);
    // The face: white bitmap, black circle touching the sides, a tick every
    // 10 degrees inside it (a longer one every 30), grey cross-hair, and a
    // mark at each stop of the rotor; the dial's geometry is taken from the
    // bitmap's size.
    void DrawFace();
    // The azimuths of the rotor's stops (its counter-clockwise and clockwise
    // ends; none for no rotor). On a change the face is drawn anew with them
    // and the target line again over it; the heading line is the caller's
    // to draw again.
    void SetStops(std::vector<int> stopAzimuths);
    const std::vector<int>& Stops() const { return stops_; }

    // The heading line at the azimuth; drawn again, it is removed. The
    // azimuth 1000 draws nothing, here and in DrawDotLineAngle.
    void DrawSolidLine(int16_t azimuth);
    // The target line at the azimuth; its end point becomes the target point.
    void DrawDotLineAngle(int16_t azimuth);
    // The target line towards the point, which sets ShotAzimuth; the point
    // (0, 0) draws nothing. The target point is left to the caller.
    void DrawDotLine(int16_t x, int16_t y);
    // Replaces the target line by one at the azimuth (the go-to entry).
    void ReplaceTargetLine(int16_t azimuth);

    // Point and shoot, in bitmap coordinates: a press replaces the target
    // line by one towards the pointer, and so does every move to a new point
    // until the release, which gives the azimuth pointed at last.
    void ShootPress(int x, int y);
    void ShootMove(int x, int y);
    int16_t ShootRelease();

    DialGeometry Dial() const { return {CompassCenterX_, CompassCenterY_, CompassRadius_}; }
    // The point that defines the target line on the dial; (0, 0): none.
    int16_t TargetPointX() const { return TargetPointX_; }
    int16_t TargetPointY() const { return TargetPointY_; }
    bool ShootActive() const { return ShootActive_; }
    // Azimuth of the direction DrawDotLine computed last.
    int16_t ShotAzimuth() const { return ShotAzimuth_; }

    // Places the view at its design place in its parent, sized so that at
    // the design density every bitmap pixel has a device pixel of its own.
    void Place(int designLeft, int designTop);
    // Where the bitmap's top-left pixel is shown at the design density, in
    // widget coordinates: the first whole device pixel of the window.
    QPointF BitmapOrigin() const;
    // Widget position to bitmap position.
    QPoint ToBitmap(QPointF widgetPos) const;

signals:
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DrawFromCentre(DialPoint end, int width, bool dotted);
    // A line along the azimuth between two distances from the centre.
    void DrawRadial(QPainter& p, int azimuth, int fromRadius, int toRadius);
    // Has the part of the widget that shows `bitmapRect` painted again.
    void UpdateBitmapRect(const QRect& bitmapRect);

    QImage bitmap_;
    std::vector<int> stops_;
    int16_t CompassCenterX_ = kBitmapSize / 2;
    int16_t CompassCenterY_ = kBitmapSize / 2;
    uint16_t CompassRadius_ = kBitmapSize / 2;
    int16_t TargetPointX_ = 0;
    int16_t TargetPointY_ = 0;
    bool ShootActive_ = false;
    int16_t ShotAzimuth_ = 0;
};

}  // namespace zrk
