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
#include "ui/MainWindow.h"
#include "ui/MapWindow.h"

namespace zrk {
void TForm1::Button5Click() { RunGoTo(true); }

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
        const int slot = table_.SelectedRotor;
        problem = QString::fromStdString(
            RefusalText(table_, slot, CheckMove(table_, slot, static_cast<uint16_t>(*d.bearing)), *d.bearing));
        Command(kMove, static_cast<uint16_t>(*d.bearing));
        Image2_->ReplaceTargetLine(static_cast<int16_t>(*d.bearing));
    }
    if (d.stationLocator) {
        stationLocator_ = *d.stationLocator;
        stationLongPath_ = d.longPath;
        if (Map1Window_) Map1Window_->SetStation(MapStation{stationLocator_, stationLongPath_});
    }
    Edit1_->setFocus();
    Edit1_->selectAll();
    if (operatorAsked) ShowGoToProblem(problem);
}

void TForm1::ShowGoToProblem(const QString& problem) {
    // The reason stays the entry's hint until the next go-to.
    Edit1_->setToolTip(problem.isEmpty() ? entryHint_ : problem);
    if (problem.isEmpty()) return;
    if (table_.Sound) Beep();
    QToolTip::showText(Edit1_->mapToGlobal(QPoint(0, Edit1_->height())), problem, Edit1_);
}

}  // namespace zrk
