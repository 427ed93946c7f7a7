// SPDX-License-Identifier: GPL-3.0-or-later
// Button5Click: the go-to entry of the main window.
#include <QDir>
#include <QLineEdit>
#include <QToolTip>

#include "control/MoveRules.h"
#include "control/RotorControl.h"
#include "control/Steering.h"
#include "locator/CallBook.h"
#include "locator/GoToEntry.h"
#include "platform/Desktop.h"
#include "platform/MessageBox.h"
#include "ui/CompassImage.h"
#include "ui/FollowLine.h"
#include "ui/GoToLine.h"
#include "sky/BodyFollower.h"
#include "ui/MainWindow.h"
#include "ui/DistanceText.h"
#include "ui/MapWindow.h"

namespace zrk {
void TForm1::Button5Click() { RunGoTo(true); }

void TForm1::RunGoTo(bool operatorAsked) {
    GoToOutcome outcome;
    outcome.typed = Edit1_->text().toStdString();
    const int slot = table_.SelectedRotor;
    try {
        outcome.decision = DecideGoTo(outcome.typed, table_);
    } catch (const LibraryError& e) {
        // A library file error ends the go-to: the typed text stays, nothing moves.
        const std::string folder = QDir::currentPath().toStdString();
        outcome.libraryProblem = LibraryProblem(e, folder);
        ShowGoToLine(GoToLine(outcome, table_, slot, LocaleUsesMiles()));
        ShowMessage(this, MessageKind::Error, kProgramTitle, QString::fromStdString(outcome.libraryProblem));
        return;
    }
    const GoToDecision& d = outcome.decision;
    if (d.entryText) Edit1_->setText(QString::fromStdString(*d.entryText));
    QString problem = QString::fromStdString(d.problem);
    QString followEnded;
    if (d.bearing) {
        outcome.verdict = CheckMove(table_, slot, static_cast<uint16_t>(*d.bearing));
        outcome.headingFrom = HeadingOf(table_, slot);
        if (!table_.Slot(slot).HasReading) outcome.headingFrom.reset();
        problem = QString::fromStdString(RefusalText(table_, slot, outcome.verdict, *d.bearing));
        const uint32_t commands = table_.Slot(slot).Commands;
        Command(kMove, static_cast<uint16_t>(*d.bearing));
        Image2_->ReplaceTargetLine(static_cast<int16_t>(*d.bearing));
        // A go-to taken for a followed slot ends following here, so that
        // its line, not the follower's farewell, stays in the status area.
        if (follower_ && table_.Slot(slot).Commands != commands &&
            (follower_->Slots().azimuth == slot || follower_->Slots().elevation == slot)) {
            followEnded = QStringLiteral(". ") + FollowOffLine(follower_->Which());
            follower_.reset();
            CheckFollowItem();
        }
    }
    ShowGoToLine(GoToLine(outcome, table_, slot, LocaleUsesMiles()) + followEnded);
    if (d.stationLocator) {
        stationLocator_ = *d.stationLocator;
        stationLongPath_ = d.longPath;
        if (Map1Window_) Map1Window_->SetStation(MapStation{stationLocator_, stationLongPath_});
    }
    Edit1_->setFocus();
    Edit1_->selectAll();
    if (operatorAsked) ShowGoToProblem(problem);
}

void TForm1::ShowGoToLine(const QString& line) {
    goToLine_ = line;
    goToSlot_ = table_.SelectedRotor;
    goToCommands_ = table_.Slot(goToSlot_).Commands;
    ShowStatus(line);
}

void TForm1::EndGoToLine() {
    // Only the go-to's own line goes: what a link or the follower said stays.
    if (!goToLine_.isEmpty() && StatusText() == goToLine_) ShowStatus(QString());
    goToLine_.clear();
    goToSlot_ = 0;
}

void TForm1::CheckGoToLine() {
    // Another command of the slot, from wherever it came (a link, a macro).
    if (goToSlot_ != 0 && table_.Slot(goToSlot_).Commands != goToCommands_) EndGoToLine();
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
