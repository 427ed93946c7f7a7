// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace zrk {
namespace {

// Paints square icons in code, scaled to the size asked for. Each picture starts from a
// transparent square, because a new pixmap's content is undefined until filled, and lays its
// shapes down from back to front. Shapes scale either through a painter set to a 32-unit grid or
// through fractions of the size. The application icon is the globe drawn anew at several sizes.
QPixmap Blank(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    return pm;
}

}  // namespace

QPixmap LoudspeakerPicture(int size) {
    QPixmap pm = Blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates and pen widths count in a 32 by 32 grid: at size 64 the 1.2 pen
    // comes out 2.4 pixels wide.
    p.scale(size / 32.0, size / 32.0);
    QPainterPath speaker;
    speaker.moveTo(5, 12);
    speaker.lineTo(10, 12);
    speaker.lineTo(17, 6);
    speaker.lineTo(17, 26);
    speaker.lineTo(10, 20);
    speaker.lineTo(5, 20);
    speaker.closeSubpath();
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(QColor(60, 60, 60));
    p.drawPath(speaker);
    p.setPen(QPen(QColor(220, 0, 0), 2.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree from three o'clock, so each arc runs from -50 to +50
    // degrees and opens to the right. Both rectangles are centred on (18, 16), which keeps the
    // waves concentric.
    for (int r : {5, 9}) p.drawArc(QRectF(16 - r, 16 - r, 2 * r + 4, 2 * r), -50 * 16, 100 * 16);
    return pm;
}

QPixmap InputOutputPicture(int size) {
    QPixmap pm = Blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(size * 0.1, size * 0.15, size * 0.8, size * 0.7), QColor(0, 0, 160));
    QFont f(QStringLiteral("Liberation Sans"));
    f.setBold(true);
    // Size 24 gives 11 pixels; below size 14 the floor of 6 takes over.
    f.setPixelSize(std::max(6, size * 11 / 24));
    p.setFont(f);
    p.setPen(QColor(255, 255, 0));
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("IO"));
    return pm;
}

QPixmap QuestionPicture(int size) {
    QPixmap pm = Blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(160, 120, 0), 1));
    p.setBrush(QColor(255, 220, 0));
    p.drawEllipse(QRectF(size * 0.1, size * 0.1, size * 0.8, size * 0.8));
    QFont f(QStringLiteral("Liberation Sans"));
    f.setBold(true);
    f.setPixelSize(std::max(6, size * 2 / 3));
    p.setFont(f);
    p.setPen(QColor(220, 0, 0));
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("?"));
    return pm;
}

QPixmap TurnArrowPicture(int size, bool clockwise) {
    QPixmap pm = Blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    if (!clockwise) {
        // Together these map x to 32 - x, so the arc's left edge at 6 lands on 26. Without the
        // shift the mirrored picture would fall left of the pixmap.
        p.translate(32, 0);
        p.scale(-1, 1);
    }
    const QColor red(220, 0, 0);
    p.setPen(QPen(red, 3.0, Qt::SolidLine, Qt::FlatCap));
    // The negative span runs clockwise, from 200 to -80 degrees, ending near (17.7, 25.8) inside
    // the head.
    p.drawArc(QRectF(6, 6, 20, 20), 200 * 16, -280 * 16);  // from lower left, over the top, round to the right
    // Arrow head at the arc's end, pointing on clockwise.
    QPainterPath head;
    head.moveTo(20.5, 27.5);
    head.lineTo(13.5, 25.5);
    head.lineTo(19.5, 20.5);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawPath(head);
    return pm;
}

QPixmap GlobePicture(int size) {
    QPixmap pm = Blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
    // The light centre sits up and left. The opposite rim is about 0.65 of the size away, beyond
    // the 0.6 radius, and keeps the dark end colour.
    QRadialGradient sea(disc.center() - QPointF(size * 0.15, size * 0.15), size * 0.6);
    sea.setColorAt(0, QColor(120, 180, 255));
    sea.setColorAt(1, QColor(0, 60, 170));
    p.setPen(Qt::NoPen);
    p.setBrush(sea);
    p.drawEllipse(disc);
    // Land, clipped to the disc.
    QPainterPath clip;
    clip.addEllipse(disc);
    p.setClipPath(clip);
    p.setBrush(QColor(40, 150, 60));
    // Maps fractions of the disc's bounding square to pixels: at size 100, (0.5, 0.25) becomes
    // (50, 28).
    auto at = [&](double x, double y) { return QPointF(disc.left() + x * disc.width(), disc.top() + y * disc.height()); };
    QPolygonF land1{at(0.15, 0.25), at(0.45, 0.15), at(0.5, 0.35), at(0.35, 0.55), at(0.2, 0.5)};
    QPolygonF land2{at(0.55, 0.45), at(0.8, 0.4), at(0.9, 0.6), at(0.7, 0.9), at(0.55, 0.7)};
    p.drawPolygon(land1);
    p.drawPolygon(land2);
    // Meridians and parallels.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 150), std::max(1.0, size / 64.0)));
    for (double w : {0.35, 0.7}) {
        const double half = disc.width() * w / 2;
        p.drawEllipse(QRectF(disc.center().x() - half, disc.top(), 2 * half, disc.height()));
    }
    p.drawLine(at(0.5, 0.0), at(0.5, 1.0));
    // At y = 0.25 the disc spans only about 0.07 to 0.93 of the width; the clip trims the rest.
    for (double y : {0.25, 0.5, 0.75}) p.drawLine(at(0.0, y), at(1.0, y));
    // The rim's pen straddles the disc's edge, so clipping would cut off its outer half.
    p.setClipping(false);
    p.setPen(QPen(QColor(0, 30, 90), std::max(1.0, size / 48.0)));
    p.drawEllipse(disc);
    return pm;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(GlobePicture(size));
    return icon;
}

}  // namespace zrk
