// The compass view's drawing and point and shoot, as methods of the main
// window: the heading line (solid, 3 pixels) and the target line (dotted),
// both drawn with not-XOR so that drawing a line again removes it.
#include <cmath>
#include <numbers>

#include <QLineEdit>

#include "control/RotorControl.h"
#include "ui/CompassImage.h"
#include "ui/MainWindow.h"

namespace zrk {
namespace {

const QColor kPenRed(255, 0, 0);

// Nearest whole number, an exact half to the even neighbour.
int Nearest(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

QPoint TForm1::AzimuthEndPoint(int azimuth) const {
    int a = 90 - azimuth;
    if (a < 0) a += 360;
    if (a > 360) a -= 360;
    const double t = a / 180.0 * std::numbers::pi;
    return {CompassCenterX_ + Nearest(std::cos(t) * CompassRadius_), CompassCenterY_ - Nearest(std::sin(t) * CompassRadius_)};
}

void TForm1::DrawSolidLine(int16_t azimuth) {
    if (azimuth == 1000) return;
    Image2_->DrawLine({CompassCenterX_, CompassCenterY_}, AzimuthEndPoint(azimuth), kPenRed, 3, false, true);
}

void TForm1::DrawDotLineAngle(int16_t azimuth) {
    if (azimuth == 1000) return;
    const QPoint end = AzimuthEndPoint(azimuth);
    Image2_->DrawLine({CompassCenterX_, CompassCenterY_}, end, kPenRed, 1, true, true);
    TargetPointX_ = static_cast<int16_t>(end.x());
    TargetPointY_ = static_cast<int16_t>(end.y());
}

void TForm1::DrawDotLine(int16_t x, int16_t y) {
    if (x == 0 && y == 0) return;
    const int dx = x - CompassCenterX_;
    const int dy = CompassCenterY_ - y;
    double angle;
    if (dx == 0) angle = dy >= 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    else angle = std::atan(double(dy) / dx) + (dx < 0 ? std::numbers::pi : 0.0);
    int shot = 90 - Nearest(angle / std::numbers::pi * 180.0);
    if (shot < 0) shot += 360;
    ShotAzimuth_ = static_cast<int16_t>(shot);
    const QPoint end(CompassCenterX_ + Nearest(std::cos(angle) * CompassRadius_),
                     CompassCenterY_ - Nearest(std::sin(angle) * CompassRadius_));
    Image2_->DrawLine({CompassCenterX_, CompassCenterY_}, end, kPenRed, 1, true, true);
}

void TForm1::Image2MouseDown(int x, int y) {
    ShootActive_ = true;
    DrawDotLine(TargetPointX_, TargetPointY_);
    DrawDotLine(static_cast<int16_t>(x), static_cast<int16_t>(y));
    TargetPointX_ = static_cast<int16_t>(x);
    TargetPointY_ = static_cast<int16_t>(y);
}

void TForm1::Image2MouseMove(int x, int y) {
    if (!ShootActive_ || (x == TargetPointX_ && y == TargetPointY_)) return;
    Image2MouseDown(x, y);
}

void TForm1::Image2MouseUp(int, int) {
    ShootActive_ = false;
    Edit1()->setText(QStringLiteral("%1").arg(ShotAzimuth_, 3));
    if (table_.AutoRotate) Command(kMove, static_cast<uint16_t>(ShotAzimuth_));
    IndicatorFresh_[static_cast<size_t>(table_.SelectedRotor - 1)] = false;
}

}  // namespace zrk
