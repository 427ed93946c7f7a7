// SPDX-License-Identifier: GPL-3.0-or-later
// The drive of one rotor slot: the card (port or PCIO link) or a rotator
// controller through Hamlib, with its model chosen by name from Hamlib's
// own list, its device, serial speed and further settings. A small dialog
// of its own, reached from the settings dialog; it edits a copy that the
// settings dialog stores with the slot's other fields on OK or Save.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>

#include "control/RotorTable.h"
#include "io/HamlibController.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zrk {

// The drive keys of a slot (Drive, HamlibModel, HamlibDevice, HamlibSpeed, HamlibConf).
struct SlotDriveSettings {
    DriveKind drive = DriveKind::Card;
    int32_t model = 0;
    std::string device;
    int32_t speed = 0;
    std::string conf;

    static SlotDriveSettings Of(const RotorSlot& slot);
    void StoreInto(RotorSlot& slot) const;
    bool operator==(const SlotDriveSettings&) const = default;
};

class TDriveDialog : public QDialog {
    Q_OBJECT
public:
    // models: Hamlib's rotator models (HamlibModels()); tests pass their own.
    TDriveDialog(QWidget* parent, int slot, std::vector<HamlibModel> models);

    void Load(const SlotDriveSettings& settings);
    // What the fields say; valid after OK was accepted.
    SlotDriveSettings Value() const { return value_; }

    // OK: checks the fields (an error box names the first that does not fit
    // and the dialog stays open), then accepts.
    void OkClick();

    QComboBox* DriveBox() const { return drive_; }
    QComboBox* ModelBox() const { return model_; }
    QLineEdit* DeviceEdit() const { return device_; }
    QLineEdit* SpeedEdit() const { return speed_; }
    QLineEdit* ConfEdit() const { return conf_; }
    QPushButton* OkButton() const { return ok_; }

private:
    void DriveChanged();
    int ModelRow(int32_t number);

    std::vector<HamlibModel> models_;
    SlotDriveSettings value_;
    QComboBox* drive_ = nullptr;
    QComboBox* model_ = nullptr;
    QLineEdit* device_ = nullptr;
    QLineEdit* speed_ = nullptr;
    QLineEdit* conf_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// Runs the dialog modally on settings; true, with settings changed to what
// the operator chose, when the dialog was left with OK.
bool EditSlotDrive(QWidget* parent, int slot, SlotDriveSettings& settings);

}  // namespace zrk
