// SPDX-License-Identifier: GPL-3.0-or-later
// The status display: every 500 ms the selected slot's heading as text and
// compass line, the I/O values, each slot's motion colour, the L / STOP / R
// buttons and the beep while rotors turn.
#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>

#include "control/RotorControl.h"
#include "control/RotorDrive.h"
#include "platform/Desktop.h"
#include "ui/MainWindow.h"

namespace zrk {
namespace {

const QColor kMoving(255, 0, 0);
const QColor kAtRest(0, 128, 0);

void SetTextColour(QLabel* label, QColor colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

}  // namespace

QString TForm1::DriveProblem(int slot) const {
    if (!table_.Slot(slot).Enabled) return {};
    const std::string problem = drives_.DriveFor(table_, slot).Problem();
    return problem.empty() ? QString() : QString::fromStdString(problem);
}

void TForm1::Timer2Timer() {
    Timer2_.stop();
    QCoreApplication::processEvents();
    if (closeDone_) return;

    Command(kQuery, 0);
    int16_t A = Result_;
    // A slot whose drive cannot tell its heading (a rotator controller that
    // does not answer) shows none.
    if (!DriveProblem(table_.SelectedRotor).isNull()) A = -1;
    if (showIO_) {
        Label14_->setText(QStringLiteral("%1").arg(InByte_, 3));
        Label15_->setText(QStringLiteral("%1").arg(OutByte_, 3));
    }
    const auto heading = static_cast<uint16_t>(A);
    if (heading == 65535) {
        Label5_->setText(QStringLiteral("-"));
        DrawSolidLine(LastHeading_);
        LastHeading_ = 1000;
    } else if (int{heading} != int{LastHeading_}) {
        Label5_->setText(QStringLiteral("%1°").arg(heading, 5));
        DrawSolidLine(LastHeading_);
        DrawSolidLine(A);
        LastHeading_ = A;
    }

    for (int i = 1; i <= kSlotCount; ++i) {
        const RotorSlot& s = table_.Slot(i);
        if (!s.Enabled) continue;
        const auto k = static_cast<size_t>(i - 1);
        // Why a slot has no heading, or why it refuses moves one way after a
        // stall, is told in its slot label's hint.
        QString problem = DriveProblem(i);
        if (problem.isNull() && (s.StalledLeft || s.StalledRight))
            problem = s.StalledLeft ? QStringLiteral("Stalled turning counter-clockwise: moves that way are refused "
                                                     "until a move back or STOP")
                                    : QStringLiteral("Stalled turning clockwise: moves that way are refused until a "
                                                     "move back or STOP");
        if (SlotLabel(i)->toolTip() != problem) SlotLabel(i)->setToolTip(problem);
        const bool moving = s.TurnLeft || s.TurnRight;
        if (moving && table_.Sound) Beep();
        if (moving && !(IndicatorFresh_[k] && IndicatorMoving_[k])) {
            SetTextColour(SlotLabel(i), kMoving);
            IndicatorFresh_[k] = true;
            IndicatorMoving_[k] = true;
            (s.TurnLeft ? SpeedButton4_ : SpeedButton6_)->setChecked(true);
        }
        if (!moving && !(IndicatorFresh_[k] && !IndicatorMoving_[k])) {
            SetTextColour(SlotLabel(i), kAtRest);
            IndicatorFresh_[k] = true;
            IndicatorMoving_[k] = false;
            if (i == table_.SelectedRotor) SpeedButton5_->setChecked(true);
        }
    }

    ShowFollowing();

    QCoreApplication::processEvents();
    if (closeDone_) return;
    Timer2_.start();
}

}  // namespace zrk
