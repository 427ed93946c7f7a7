// SPDX-License-Identifier: GPL-3.0-or-later
// Edit > My Locator: the New Locator dialog, in which the operator types a
// new own locator and may make it the stored default.
#pragma once

#include <string>

#include <QDialog>
#include <QString>

#include "control/RotorTable.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zrk {

class TBtnBottomDlg3 : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 229;
    static constexpr int kDesignHeight = 177;

    explicit TBtnBottomDlg3(QWidget* parent = nullptr);

    // The main window's MyLocator1Click up to the label: shows the dialog
    // with the own locator, then takes the text Edit1 holds however the
    // dialog closed. A changed text, upper-cased and cut to six characters,
    // becomes the own locator when it is a valid locator ("Invalid Locator"
    // otherwise) and, with "Make New Default" ticked, is written to
    // `settingsFile`. Returns whether the own-locator label is to show the
    // own locator now: false only when that write failed.
    bool RunMyLocator(RotorTable& table, const std::string& settingsFile);

    // Handlers.
    // On the dialog's paint: the focus goes to Edit1, and the first paint
    // of an opening remembers Edit1's text for Cancel.
    void FormPaint();
    // Cancel: Edit1 gets the remembered text back; the dialog closes.
    void CancelBtnClick();

    QString RememberedText() const { return remembered_; }
    QFrame* Bevel1() const { return Bevel1_; }
    QLabel* LabelQuestion() const { return LabelQuestion_; }
    QLineEdit* Edit1() const { return Edit1_; }
    QCheckBox* CheckBoxDef() const { return CheckBoxDef_; }
    QPushButton* OKBtn() const { return OKBtn_; }
    QPushButton* CancelBtn() const { return CancelBtn_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString remembered_;
    bool rememberedThisOpening_ = false;
    bool watchingWindow_ = false;

    QFrame* Bevel1_ = nullptr;
    QLabel* LabelQuestion_ = nullptr;
    QLineEdit* Edit1_ = nullptr;
    QCheckBox* CheckBoxDef_ = nullptr;
    QPushButton* OKBtn_ = nullptr;
    QPushButton* CancelBtn_ = nullptr;
};

}  // namespace zrk
