// SPDX-License-Identifier: GPL-3.0-or-later
// Button5Click: the go-to entry of the main window.
#include <QDir>
#include <QLineEdit>
#include <QToolTip>

#include "control/MoveRules.h"
#include "control/RotorControl.h"
#include "locator/CallBook.h"
#include "locator/GoToEntry.h"
#include "platform/Desktop.h"
#include "platform/MessageBox.h"
#include "ui/CompassImage.h"
#include "ui/MainWindow.h"
#include "ui/MapWindow.h"

namespace zrk {
namespace {

// Why the move rules refuse the move, for the operator; empty when they take it.
QString RefusalText(const RotorTable& table, int slot, int bearing) {
    const RotorSlot& s = table.Slot(slot);
    switch (CheckMove(table, slot, static_cast<uint16_t>(bearing))) {
    case MoveVerdict::Ok:
        return {};
    case MoveVerdict::Disabled:
        return QStringLiteral("Rotator %1 is empty or disabled").arg(slot);
    case MoveVerdict::Locked:
        return QStringLiteral("Rotator %1 is locked").arg(slot);
    case MoveVerdict::Closing:
        return QStringLiteral("The program is closing: only stops are taken");
    case MoveVerdict::OutOfRange:
        return QStringLiteral("%1° lies beyond the rotator's range of %2°").arg(bearing).arg(s.RotationRange);
    case MoveVerdict::TooShort:
        return QStringLiteral("%1° is within %2° (MinimumDelta) of the heading").arg(bearing).arg(s.MinimumDelta);
    case MoveVerdict::NoReading:
        return QStringLiteral("Rotator %1 has no reading yet").arg(slot);
    case MoveVerdict::Stalled:
        return QStringLiteral("Rotator %1 stalled turning that way: turn it back or press STOP first").arg(slot);
    }
    // Reached only when CheckMove returns a value that none of the cases names; no reason is shown
    // then.
    return {};
}

}  // namespace

void TForm1::Button5Click() { RunGoTo(true); }

// DecideGoTo turns the typed text into a bearing, which goes to the selected rotor. The move, the
// target line and the station are handled whoever asks; with operatorAsked false only the hint,
// the beep and the pop-up are left out. A library error is shown either way.
void TForm1::RunGoTo(bool operatorAsked) {
    const std::string typed = Edit1_->text().toStdString();
    GoToDecision d;
    try {
        d = DecideGoTo(typed, table_);
    } catch (const LibraryError& e) {
        // A library file error ends the go-to: the typed text stays, nothing moves.
        const std::string folder = QDir::currentPath().toStdString();
        ShowMessage(this, MessageKind::Error, kProgramTitle, QString::fromStdString(LibraryProblem(e, folder)));
        return;
    }
    if (d.entryText) Edit1_->setText(QString::fromStdString(*d.entryText));
    QString problem = QString::fromStdString(d.problem);
    if (d.bearing) {
        // Asked before Command runs, since the command may change the state CheckMove judges. The
        // text only explains: command and target line follow even after a refusal. It also
        // replaces DecideGoTo's own problem text.
        problem = RefusalText(table_, table_.SelectedRotor, *d.bearing);
        Command(kMove, static_cast<uint16_t>(*d.bearing));
        Image2_->ReplaceTargetLine(static_cast<int16_t>(*d.bearing));
    }
    if (d.stationLocator) {
        // Kept here even while no map exists; Map1Click passes it on when it creates one.
        stationLocator_ = *d.stationLocator;
        stationLongPath_ = d.longPath;
        if (Map1Window_) Map1Window_->SetStation(MapStation{stationLocator_, stationLongPath_});
    }
    Edit1_->setFocus();
    // With the text selected, the next typing replaces it.
    Edit1_->selectAll();
    if (operatorAsked) ShowGoToProblem(problem);
}

void TForm1::ShowGoToProblem(const QString& problem) {
    // The reason stays the entry's hint until the next go-to.
    Edit1_->setToolTip(problem.isEmpty() ? entryHint_ : problem);
    if (problem.isEmpty()) return;
    if (table_.Sound) Beep();
    // Shown directly, so it does not depend on the tooltip events that eventFilter holds back
    // while hints are off.
    QToolTip::showText(Edit1_->mapToGlobal(QPoint(0, Edit1_->height())), problem, Edit1_);
}

}  // namespace zrk
