// The compass view's drawing surface: a 173 x 173 bitmap that is the model of
// the picture. Everything is drawn into the bitmap; painting only shows it,
// scaled to the widget. Mouse positions are reported in bitmap coordinates,
// also outside the image while a button is held.
#pragma once

#include <QImage>
#include <QWidget>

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
    // The face: white bitmap, black circle touching the sides, grey cross-hair.
    void DrawFace();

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
    QImage bitmap_;
};

}  // namespace zrk
