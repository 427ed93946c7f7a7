// SPDX-License-Identifier: GPL-3.0-or-later
// The compass view's handlers in the main window. The dial draws and keeps
// its own state (ui/CompassImage.h); the window writes the pointed azimuth
// into the entry box and, with AutoRotate, sends the selected rotor there.
#include <QLineEdit>

#include "control/RotorControl.h"
#include "ui/CompassImage.h"
#include "ui/MainWindow.h"

namespace zrk {

void TForm1::DrawSolidLine(int16_t azimuth) { Image2_->DrawSolidLine(azimuth); }

void TForm1::DrawDotLineAngle(int16_t azimuth) { Image2_->DrawDotLineAngle(azimuth); }

void TForm1::DrawDotLine(int16_t x, int16_t y) { Image2_->DrawDotLine(x, y); }

void TForm1::Image2MouseDown(int x, int y) { Image2_->ShootPress(x, y); }

void TForm1::Image2MouseMove(int x, int y) { Image2_->ShootMove(x, y); }

void TForm1::Image2MouseUp(int, int) { FinishShot(Image2_->ShootRelease()); }

void TForm1::MapPress(int bearing) {
    const auto shot = static_cast<int16_t>(bearing);
    Image2_->ReplaceTargetLine(shot);
    FinishShot(shot);
}

void TForm1::FinishShot(int16_t shot) {
    Edit1_->setText(QStringLiteral("%1").arg(shot, 3));
    // Typing next replaces the shot's azimuth, as after a go-to.
    Edit1_->setFocus();
    Edit1_->selectAll();
    if (table_.AutoRotate) {
        EndGoToLine();
        Command(kMove, static_cast<uint16_t>(shot));
    }
    ClearIndicator(table_.SelectedRotor);
}

}  // namespace zrk
