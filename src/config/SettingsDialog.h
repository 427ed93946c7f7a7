// SPDX-License-Identifier: GPL-3.0-or-later
// Settings > Defaults: the modal dialog in which the operator edits the
// controller-wide settings (left group) and those of the rotor slot the main
// window shows (right group). OK applies the edits to memory, Save applies
// and writes the settings file, Cancel closes without change.
//
// The way the card is reached (port type, the three port addresses and the
// port access) is fixed for a run: the port permission and the PCIO link are
// taken once, at start. Edits of these are kept as the settings for the next
// start, written by Save and shown again at every opening, while the run goes
// on with those it started with; the operator is told so.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QDialog>

#include "config/DriveDialog.h"
#include "control/LinkSettings.h"
#include "control/RotorTable.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace zrk {

class HintGate;

// How the card is reached; takes effect at program start only.
struct ConnectionSettings {
    bool UsePCIO = false;
    bool UseCOM = false;
    uint16_t InputPort = 436;
    uint16_t OutputPort = 438;
    uint16_t InitPort = 439;
    PortAccess portAccess = PortAccess::Hardware;

    static ConnectionSettings Of(const RotorTable& table);
    void StoreInto(RotorTable& table) const;
    bool operator==(const ConnectionSettings&) const = default;
};

class TTurndeskSettings : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 378;
    static constexpr int kDesignHeight = 481;

    // One dialog for the whole run, on the run's rotor table; Save writes
    // `settingsFile`, with the links' settings as the run read them.
    TTurndeskSettings(RotorTable& table, const LinkSettings& links, std::string settingsFile,
                      QWidget* parent = nullptr);

    // Defaults1Click's part: takes the main window's hint state, fills the
    // controls and shows the dialog modally until a button closes it.
    int Open(bool hintsOn);

    // Handlers, named after their controls.
    void FormActivate();
    void RadioGroup2Click();
    void Button1Click();  // OK
    void SaveClick();
    void CancelClick();
    // "Drive...": the drive of the slot in its own small dialog; what it
    // chooses is stored with the slot's other fields by OK or Save.
    void DriveButtonClick();
    // The checks in order; shows the first failure, moves the focus to its
    // field and returns false.
    bool ValidateSettings();
    // Copies the controls into memory and rebuilds the calibration. Returns
    // false when a port field does not hold a number; the steps before it
    // are then in force and the rest are not.
    bool ApplySettings();

    // The connection settings for the next start: those in force, unless an
    // OK or Save of this run changed them.
    ConnectionSettings NextStart() const { return nextStart_.value_or(ConnectionSettings::Of(table_)); }

    // Item index of RadioGroup2: 0 "Parallel (e.g. 8255)", 1 "PCIO (via
    // RUZEVAD)", -1 none. Setting it clamps to the items there are.
    int RadioGroup2Index() const;
    void SetRadioGroup2Index(int index);
    bool HintsOn() const;

    // Controls, under their design names.
    QGroupBox* GroupBox1() const { return GroupBox1_; }
    QGroupBox* GroupBox2() const { return GroupBox2_; }
    // CheckBox1 to CheckBox10; the design has no CheckBox8.
    QCheckBox* CheckBox(int n) const { return checkBoxes_[static_cast<size_t>(n - 1)]; }
    QCheckBox* CheckBox1() const { return CheckBox(1); }
    QCheckBox* CheckBox2() const { return CheckBox(2); }
    QCheckBox* CheckBox3() const { return CheckBox(3); }
    QCheckBox* CheckBox4() const { return CheckBox(4); }
    QCheckBox* CheckBox5() const { return CheckBox(5); }
    QCheckBox* CheckBox6() const { return CheckBox(6); }
    QCheckBox* CheckBox7() const { return CheckBox(7); }
    QCheckBox* CheckBox9() const { return CheckBox(9); }
    QCheckBox* CheckBox10() const { return CheckBox(10); }
    // Page "Par": PortAccess simulated when ticked.
    QCheckBox* CheckBoxSimulated() const { return CheckBoxSimulated_; }
    // Edit1 to Edit16.
    QLineEdit* Edit(int n) const { return edits_[static_cast<size_t>(n - 1)]; }
    QComboBox* ComboBox1() const { return ComboBox1_; }
    QComboBox* ComboBox2() const { return ComboBox2_; }
    QGroupBox* RadioGroup1() const { return RadioGroup1_; }
    QGroupBox* RadioGroup2() const { return RadioGroup2_; }
    QRadioButton* RadioButton1() const { return RadioButton1_; }  // North
    QRadioButton* RadioButton2() const { return RadioButton2_; }  // South
    QRadioButton* RadioGroup2Item(int index) const { return portItems_[index]; }
    QTabWidget* TabbedNotebook1() const { return TabbedNotebook1_; }
    QPushButton* SaveButton() const { return Save_; }
    QPushButton* CancelButton() const { return Cancel_; }
    QPushButton* Button1() const { return Button1_; }
    QPushButton* DriveButton() const { return DriveButton_; }
    // The slot's drive as OK or Save will store it.
    const SlotDriveSettings& PendingDrive() const { return drive_; }
    // Replaces the drive dialog (tests): edits the settings, returns whether OK was pressed.
    std::function<bool(QWidget*, int slot, SlotDriveSettings&)> editDrive = EditSlotDrive;
    // "Calibrate...": the calibration assistant of the slot; returns whether
    // it saved a new calibration. None: the button is disabled.
    std::function<bool(QWidget*, int slot)> calibrate;
    QPushButton* CalibrateButton() const { return CalibrateButton_; }
    // The button's handler: after a saved calibration the slot's MinInput,
    // Center and MaxInput fields show what it stored.
    void CalibrateButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Make CheckBox<number> and Edit<number> and keep them under their numbers.
    void AddCheckBox(QWidget* parent, int number, const QString& caption, const QString& hint, int left, int top,
                     int width);
    QLineEdit* AddEdit(QWidget* parent, int number, const QString& hint, int left, int top, int width);
    void BuildLeftGroup();
    void BuildRightGroup();
    void BuildButtons();
    // Tells the operator that connection settings changed by this apply wait
    // for the next start.
    void TellAboutNextStart(bool saved);
    void ShowDrive();

    RotorTable& table_;
    const LinkSettings& links_;
    const std::string settingsFile_;
    // The slot whose values the right group shows, fixed at opening.
    int slot_ = 1;
    std::optional<ConnectionSettings> nextStart_;
    ConnectionSettings openedWith_;
    HintGate* hints_ = nullptr;

    // The numbered controls of both groups, by number.
    QCheckBox* checkBoxes_[10] = {};
    QLineEdit* edits_[16] = {};

    // Left group.
    QGroupBox* GroupBox1_ = nullptr;
    QCheckBox* CheckBoxSimulated_ = nullptr;
    QGroupBox* RadioGroup2_ = nullptr;
    QButtonGroup* portGroup_ = nullptr;
    QRadioButton* portItems_[2] = {};
    QTabWidget* TabbedNotebook1_ = nullptr;
    QComboBox* ComboBox1_ = nullptr;
    QComboBox* ComboBox2_ = nullptr;

    // Right group.
    QGroupBox* GroupBox2_ = nullptr;
    QGroupBox* RadioGroup1_ = nullptr;
    QRadioButton* RadioButton1_ = nullptr;
    QRadioButton* RadioButton2_ = nullptr;
    QPushButton* DriveButton_ = nullptr;
    QPushButton* CalibrateButton_ = nullptr;
    SlotDriveSettings drive_;

    QPushButton* Save_ = nullptr;
    QPushButton* Cancel_ = nullptr;
    QPushButton* Button1_ = nullptr;
};

}  // namespace zrk
