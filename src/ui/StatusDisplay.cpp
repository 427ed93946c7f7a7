// SPDX-License-Identifier: GPL-3.0-or-later
// The status display: every 500 ms the selected slot's query and its
// drives' problems go to StatusRefresh (ui/StatusView.h), and the window
// puts what it says on its labels, compass and buttons.
#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>

#include "control/RotorControl.h"
#include "control/RotorDrive.h"
#include "platform/Desktop.h"
#include "ui/MainWindow.h"
#include "ui/StatusView.h"

namespace zrk {
namespace {

void SetTextColour(QLabel* label, Rgb colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(colour.red, colour.green, colour.blue));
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
    StatusInput in{Result_, OutByte_, InByte_, {}, showIO_, status_};
    for (int i = 1; i <= kSlotCount; ++i) in.problems[static_cast<size_t>(i - 1)] = DriveProblem(i);
    ShowStatusView(StatusRefresh(table_, in));
    ShowFollowing();
    ShowElevation();
    CheckGoToLine();

    QCoreApplication::processEvents();
    if (closeDone_) return;
    // The next refresh 500 ms after this one's moment on the schedule (or
    // after now, when the schedule was lost), moved to the middle between
    // two ticks: the refresh never shares a tick's moment.
    using Clock = TimerPace::Clock;
    const Clock::duration period = statusPace_.Period(Timer2_);
    const Clock::time_point now = Clock::now();
    const Clock::time_point due = statusDue_ && now < *statusDue_ + period ? *statusDue_ + period : now + period;
    statusDue_ = due;
    Clock::time_point at = due;
    if (const std::optional<Clock::time_point> tick = tickPace_.Next()) {
        const Clock::duration tickPeriod = tickPace_.Period(Timer1_);
        const Clock::time_point middle = *tick + tickPeriod / 2;
        Clock::duration offset = (due - middle) % tickPeriod;
        if (offset < Clock::duration::zero()) offset += tickPeriod;
        at = offset > tickPeriod / 2 ? due + (tickPeriod - offset) : due - offset;
        if (at <= now) at += tickPeriod;
    }
    statusPace_.Arm(Timer2_, at, Clock::duration::zero());
}

void TForm1::ShowStatusView(const StatusView& v) {
    if (v.inputText) Label14_->setText(*v.inputText);
    if (v.outputText) Label15_->setText(*v.outputText);
    if (v.headingText) {
        Label5_->setText(*v.headingText);
        DrawSolidLine(status_.lastHeading);
        DrawSolidLine(v.headingLine);
    }
    for (int i = 1; i <= kSlotCount; ++i) {
        const SlotStatus& s = v.slotLabels[static_cast<size_t>(i - 1)];
        if (s.hint && SlotLabel(i)->toolTip() != *s.hint) SlotLabel(i)->setToolTip(*s.hint);
        if (s.recolour) SetTextColour(SlotLabel(i), SlotLabelColour(*s.recolour));
    }
    for (int i = 0; i < v.beeps; ++i) Beep();
    if (v.pressed) {
        QToolButton* const buttons[] = {SpeedButton4_, SpeedButton5_, SpeedButton6_};  // as TurnButton counts
        buttons[static_cast<int>(*v.pressed)]->setChecked(true);
    }
    status_ = v.marks;
}

}  // namespace zrk
