// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/MyLocatorDialog.h"

#include <cstdio>

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include "config/DialogParts.h"
#include "config/Settings.h"
#include "locator/Locator.h"
#include "platform/DesignSize.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace zrk {
namespace {
// Shows the New Locator form and turns the text left in it into the own locator. RunMyLocator
// fills Edit1, resets the state of the opening and runs the dialog; afterwards it reads Edit1
// however the dialog closed, so Cancel works by putting the old text back before closing.
// showEvent sets eventFilter on the native window, whose first exposure lets FormPaint remember
// the text for CancelBtnClick. The flag rememberedThisOpening_ is cleared on each run, which lets
// one dialog object serve many openings.
constexpr int kRememberedLength = 255;
}  // namespace

TBtnBottomDlg3::TBtnBottomDlg3(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BtnBottomDlg3"));
    setWindowTitle(QStringLiteral("New Locator"));
    // Fixed dialog frame with a system menu; its close acts like OK.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Scaled(kDesignWidth), Scaled(kDesignHeight));
    setFont(DesignFont(13, true));

    Bevel1_ = new QFrame(this);
    Bevel1_->setObjectName(QStringLiteral("Bevel1"));
    Bevel1_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    PlaceDesign(Bevel1_, 10, 8, 208, 109);
    LabelQuestion_ = new QLabel(QStringLiteral("New Locator:"), this);
    LabelQuestion_->setObjectName(QStringLiteral("LabelQuestion"));
    PlaceDesign(LabelQuestion_, 24, 20, 180, 16);
    Edit1_ = new QLineEdit(this);
    Edit1_->setObjectName(QStringLiteral("Edit1"));
    PlaceDesign(Edit1_, 24, 40, 180, 24);
    CheckBoxDef_ = new QCheckBox(QStringLiteral("Make New Default"), this);
    CheckBoxDef_->setObjectName(QStringLiteral("CheckBoxDef"));
    PlaceDesign(CheckBoxDef_, 24, 80, 180, 20);

    OKBtn_ = new QPushButton(QStringLiteral("OK"), this);
    OKBtn_->setObjectName(QStringLiteral("OKBtn"));
    PlaceDesign(OKBtn_, 30, 133, 81, 31);
    OKBtn_->setDefault(true);
    CancelBtn_ = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
    PlaceDesign(CancelBtn_, 118, 133, 81, 31);
    connect(OKBtn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn_, &QPushButton::clicked, this, &TBtnBottomDlg3::CancelBtnClick);
    Edit1_->setFocus();
}

void TBtnBottomDlg3::FormPaint() {
    Edit1_->setFocus();
    // Only the first paint of an opening: a later repaint (the window
    // uncovered after typing) must not make Cancel keep what was typed.
    if (rememberedThisOpening_) return;
    remembered_ = Edit1_->text().left(kRememberedLength);
    rememberedThisOpening_ = true;
}

void TBtnBottomDlg3::CancelBtnClick() {
    // The text must be back before the dialog closes, because RunMyLocator reads Edit1 without
    // looking at the result of exec().
    Edit1_->setText(remembered_);
    reject();
}

void TBtnBottomDlg3::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dialog's paints are the exposures of its window by the window
    // system, not the repaints of its fields while the operator types.
    if (!watchingWindow_ && windowHandle()) {
        // The native window does not exist while the constructor runs, so the filter can only be
        // set once the dialog is being shown.
        windowHandle()->installEventFilter(this);
        watchingWindow_ = true;
    }
}

bool TBtnBottomDlg3::eventFilter(QObject* watched, QEvent* event) {
    // An expose event also arrives when the window becomes hidden, hence the question whether it
    // is exposed now. The event is passed on in either case.
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) FormPaint();
    return QDialog::eventFilter(watched, event);
}

void TBtnBottomDlg3::keyPressEvent(QKeyEvent* event) {
    // Escape answers the Cancel button, which puts the remembered text back.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog's own answer to Escape is a plain reject(), which would leave the typed text in
        // Edit1 and so have it taken as the new locator.
        CancelBtn_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TBtnBottomDlg3::RunMyLocator(RotorTable& table, const std::string& settingsFile) {
    // Kept to tell whether the text changed and to restore the table when the new text is not
    // valid.
    const std::string old = table.Locator;
    Edit1_->setText(QString::fromStdString(table.Locator));
    CheckBoxDef_->setChecked(false);
    // Set before the dialog runs, so that a Cancel ahead of the first exposure also has the right
    // text to put back.
    remembered_ = Edit1_->text();
    rememberedThisOpening_ = false;
    CentreOnScreen(this);
    exec();  // whichever way it closed, Edit1's text counts

    // Cut first, then upper-cased: "jo31abc" becomes "JO31AB". The table holds the new text from
    // here on, even before it has been checked.
    table.Locator = UpperCase(Edit1_->text().left(static_cast<qsizetype>(kLocatorLength)).toStdString());
    // An unchanged locator ends here, before the check box is looked at, so nothing is written to
    // the settings file.
    if (table.Locator == old) return true;

    while (table.Locator.size() < kLocatorLength) table.Locator += ' ';
    // A short text was filled up with blanks above, so "JO31" is checked as "JO31" and two blanks.
    // A result of 0 means valid.
    if (CheckLocator(table.Locator) != 0) {
        ShowMessage(this, MessageKind::Information, kProgramTitle, QStringLiteral("Invalid Locator"));
        table.Locator = old;
        return true;
    }
    if (CheckBoxDef_->isChecked()) {
        // The table already has the new locator. When the write fails it stays in use for this
        // session, and false tells the caller about the failure.
        const SettingsWriteResult written = SaveOwnLocator(table.Locator, settingsFile);
        if (!written.ok) {
            std::fprintf(stderr, "zerodida: %s: %s\n", written.message.c_str(), written.reason.c_str());
            ShowMessage(this, MessageKind::Error, kProgramTitle, QString::fromStdString(written.message));
            return false;
        }
    }
    return true;
}

}  // namespace zrk
