// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/StatusView.h"

namespace zrk {
namespace {

// Why the slot's label says what it says beyond its colour: the drive's
// problem first, else a stall that refuses moves one way.
QString SlotHint(const RotorSlot& s, const QString& problem) {
    if (!problem.isEmpty()) return problem;
    if (s.StalledLeft)
        return QStringLiteral("Stalled turning counter-clockwise: moves that way are refused until a move back or STOP");
    if (s.StalledRight)
        return QStringLiteral("Stalled turning clockwise: moves that way are refused until a move back or STOP");
    return {};
}

}  // namespace

Rgb SlotLabelColour(SlotMotion motion) {
    switch (motion) {
    case SlotMotion::Turning:
        return {255, 0, 0};
    case SlotMotion::AtRest:
        return {0, 128, 0};
    case SlotMotion::Unknown:
        break;
    }
    return {128, 128, 128};
}

StatusView StatusRefresh(const RotorTable& table, const StatusInput& in) {
    StatusView v;
    v.marks = in.marks;
    const auto selected = static_cast<size_t>(table.SelectedRotor - 1);

    if (in.showIO) {
        v.inputText = QStringLiteral("%1").arg(in.inByte, 3);
        v.outputText = QStringLiteral("%1").arg(in.outByte, 3);
    }

    // A slot whose drive cannot tell its heading (a rotator controller that
    // does not answer) shows none.
    const int16_t azimuth = in.problems[selected].isEmpty() ? in.azimuth : int16_t{-1};
    // The heading read as unsigned, as the text shows it; 65535 is none.
    const auto heading = static_cast<uint16_t>(azimuth);
    if (heading == 65535) {
        v.headingText = QStringLiteral("-");
        v.headingLine = 1000;
    } else if (int{heading} != int{in.marks.lastHeading}) {
        v.headingText = QStringLiteral("%1°").arg(heading, 5);
        v.headingLine = azimuth;
    }
    if (v.headingText) v.marks.lastHeading = v.headingLine;

    for (int i = 1; i <= kSlotCount; ++i) {
        const RotorSlot& s = table.Slot(i);
        if (!s.Enabled) continue;
        const auto k = static_cast<size_t>(i - 1);
        SlotStatus& out = v.slotLabels[k];
        SlotIndicator& shown = v.marks.indicators[k];
        out.hint = SlotHint(s, in.problems[k]);
        const bool moving = s.TurnLeft || s.TurnRight;
        if (moving && table.Sound) ++v.beeps;
        if (moving && !(shown.fresh && shown.moving)) {
            out.recolour = SlotMotion::Turning;
            shown = {true, true};
            v.pressed = s.TurnLeft ? TurnButton::Left : TurnButton::Right;
        }
        if (!moving && !(shown.fresh && !shown.moving)) {
            out.recolour = SlotMotion::AtRest;
            shown = {true, false};
            if (i == table.SelectedRotor) v.pressed = TurnButton::Stop;
        }
    }
    return v;
}

SelectedSlotView SelectedSlotLabels(const RotorTable& table) {
    return {QString::number(table.SelectedRotor), QString::fromStdString(table.Slot(table.SelectedRotor).Name)};
}

}  // namespace zrk
