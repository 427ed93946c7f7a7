// SPDX-License-Identifier: GPL-3.0-or-later
// Button5Click: the go-to entry of the main window.
#include <exception>

#include <QLineEdit>

#include "control/RotorControl.h"
#include "locator/GoToEntry.h"
#include "platform/MessageBox.h"
#include "ui/CompassImage.h"
#include "ui/MainWindow.h"
#include "ui/MapWindow.h"

namespace zrk {

void TForm1::Button5Click() {
    const std::string typed = Edit1_->text().toStdString();
    GoToDecision d;
    try {
        d = DecideGoTo(typed, table_);
    } catch (const std::exception& e) {
        // A library file error ends the go-to: the typed text stays, nothing moves.
        ShowMessage(this, MessageKind::Error, kProgramTitle, QString::fromStdString(e.what()));
        return;
    }
    if (d.entryText) Edit1_->setText(QString::fromStdString(*d.entryText));
    if (d.bearing) {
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
}

}  // namespace zrk
