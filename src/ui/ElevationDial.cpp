// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ElevationDial.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

#include "platform/DesignSize.h"

namespace zrk {

ElevationDial::ElevationDial(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ElevationDial::SetElevation(std::optional<int> degrees) {
    if (degrees == degrees_) return;
    degrees_ = degrees;
    update();
}

QString ElevationDial::Text() const {
    return degrees_ ? QStringLiteral("%1\u00b0").arg(*degrees_) : QStringLiteral("-");
}

void ElevationDial::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = DesignFont(13, true);
    p.setFont(font);
    const int textHeight = QFontMetrics(font).height();
    // The text on top, white on the panel's grey like the entry's caption.
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, width(), textHeight), Qt::AlignHCenter | Qt::AlignTop, Text());
    // The quarter disc below it, its corner (the antenna) at the bottom left.
    const double radius = std::max(4, std::min(width() - 3, height() - textHeight - 3));
    const QPointF corner(1.5, height() - 1.5);
    QPainterPath quarter(corner);
    quarter.arcTo(QRectF(corner.x() - radius, corner.y() - radius, 2 * radius, 2 * radius), 0, 90);
    quarter.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(quarter);
    // A tick every 30 degrees.
    p.setPen(QPen(QColor(128, 128, 128), 1));
    for (int e = 30; e < 90; e += 30) {
        const double t = e * std::numbers::pi / 180.0;
        const QPointF dir(std::cos(t), -std::sin(t));
        p.drawLine(corner + dir * (radius * 0.75), corner + dir * radius);
    }
    if (!degrees_) return;
    const double t = std::clamp(*degrees_, 0, 90) * std::numbers::pi / 180.0;
    // Red as the compass's heading line.
    p.setPen(QPen(QColor(255, 0, 0), std::max(2, Scaled(2)), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(corner, corner + QPointF(std::cos(t), -std::sin(t)) * (radius - 1));
}

}  // namespace zrk
