// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/DriveDialog.h"

#include <algorithm>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/MessageBox.h"
#include "platform/NumberGrammars.h"

namespace zrk {

// Carries the drive keys of one rotor slot from the table into a small form and back.
// EditSlotDrive hands its settings to Load, which fills the fields; OkClick checks the fields and
// stores them in value_, and Value gives them out once the dialog was accepted. value_ also
// remembers the loaded settings, so that choosing the card can hand the controller's keys back
// unchanged. The row of the drive box (0 card, 1 Hamlib) links the constructor, Load, DriveChanged
// and OkClick.
SlotDriveSettings SlotDriveSettings::Of(const RotorSlot& slot) {
    // The values go in by position, so this order must follow the members of SlotDriveSettings.
    // Device and conf are both strings and would trade places without a compile error.
    return {slot.Drive, slot.HamlibModel, slot.HamlibDevice, slot.HamlibSpeed, slot.HamlibConf};
}

void SlotDriveSettings::StoreInto(RotorSlot& slot) const {
    slot.Drive = drive;
    slot.HamlibModel = model;
    slot.HamlibDevice = device;
    slot.HamlibSpeed = speed;
    slot.HamlibConf = conf;
}

TDriveDialog::TDriveDialog(QWidget* parent, int slot, std::vector<HamlibModel> models)
    : QDialog(parent), models_(std::move(models)) {
    setObjectName(QStringLiteral("DriveDialog"));
    setWindowTitle(QStringLiteral("Drive of rotator %1").arg(slot));
    // By name: manufacturer, then model.
    std::sort(models_.begin(), models_.end(), [](const HamlibModel& a, const HamlibModel& b) {
        // std::tie compares member by member: the name decides only among equal manufacturers, and
        // the number only among equal names, so the order is the same on every run.
        return std::tie(a.manufacturer, a.name, a.number) < std::tie(b.manufacturer, b.name, b.number);
    });

    drive_ = new QComboBox(this);
    drive_->addItem(QStringLiteral("Card (parallel port or PCIO)"));
    drive_->addItem(QStringLiteral("Rotator controller (Hamlib)"));
    drive_->setToolTip(QStringLiteral("How this slot's rotator is driven"));
    model_ = new QComboBox(this);
    // The first row carries 0, the default model number. ModelRow(0) therefore finds this row
    // instead of adding an unknown model, and OkClick refuses it for a Hamlib drive.
    model_->addItem(QStringLiteral("(choose the controller)"), 0);
    for (const HamlibModel& m : models_) {
        model_->addItem(QStringLiteral("%1 %2 (%3)")
                            .arg(QString::fromStdString(m.manufacturer), QString::fromStdString(m.name))
                            .arg(m.number),
                        m.number);
    }
    model_->setToolTip(QStringLiteral("The controller's model, from Hamlib's list (rotctl -l)"));
    device_ = new QLineEdit(this);
    device_->setMaxLength(255);
    device_->setPlaceholderText(QStringLiteral("/dev/ttyUSB0, or host:port"));
    device_->setToolTip(QStringLiteral("Serial device of the controller, or host:port of a rotctld"));
    speed_ = new QLineEdit(this);
    // Seven characters are just enough for 1000000, the highest speed that OkClick accepts.
    speed_->setMaxLength(7);
    speed_->setToolTip(QStringLiteral("Serial speed in baud; 0 takes the model's default"));
    conf_ = new QLineEdit(this);
    conf_->setMaxLength(255);
    conf_->setPlaceholderText(QStringLiteral("name=value, name=value"));
    conf_->setToolTip(QStringLiteral("Further Hamlib settings, for example timeout=1000, retry=2"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Drive:"), drive_);
    form->addRow(QStringLiteral("&Model:"), model_);
    form->addRow(QStringLiteral("D&evice:"), device_);
    form->addRow(QStringLiteral("&Speed:"), speed_);
    form->addRow(QStringLiteral("&Further settings:"), conf_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(ok_, &QPushButton::clicked, this, &TDriveDialog::OkClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Connected after the rows were added and the fields made: DriveChanged uses the four field
    // pointers, and filling the box already changes its current index.
    connect(drive_, &QComboBox::currentIndexChanged, this, &TDriveDialog::DriveChanged);
    Load(value_);
}

int TDriveDialog::ModelRow(int32_t number) {
    // The search goes by the number stored with the row, not by its text or position.
    int row = model_->findData(number);
    if (row < 0) {
        // A model this Hamlib does not know stays as it is, visibly.
        model_->addItem(QStringLiteral("Model %1 (not in this Hamlib)").arg(number), number);
        // The added row is the last one. It stays for the life of the dialog, so a later call with
        // the same number finds it and adds no second row.
        row = model_->count() - 1;
    }
    return row;
}

void TDriveDialog::Load(const SlotDriveSettings& settings) {
    value_ = settings;
    drive_->setCurrentIndex(settings.drive == DriveKind::Hamlib ? 1 : 0);
    model_->setCurrentIndex(ModelRow(settings.model));
    device_->setText(QString::fromStdString(settings.device));
    speed_->setText(QString::number(settings.speed));
    conf_->setText(QString::fromStdString(settings.conf));
    DriveChanged();
}

void TDriveDialog::DriveChanged() {
    const bool hamlib = drive_->currentIndex() == 1;
    // The fields are greyed, not emptied, so switching to the card and back again before OK keeps
    // what was typed.
    for (QWidget* w : std::initializer_list<QWidget*>{model_, device_, speed_, conf_}) w->setEnabled(hamlib);
}

void TDriveDialog::OkClick() {
    SlotDriveSettings v;
    v.drive = drive_->currentIndex() == 1 ? DriveKind::Hamlib : DriveKind::Card;
    v.model = model_->currentData().toInt();
    v.device = device_->text().trimmed().toStdString();
    v.conf = conf_->text().trimmed().toStdString();
    const auto speed = ParseTypedNumber(speed_->text().toStdString());
    auto fail = [this](QWidget* field, const QString& text) {
        ShowError(this, text);
        field->setFocus();
    };
    if (v.drive == DriveKind::Hamlib) {
        if (v.model <= 0) return fail(model_, QStringLiteral("Choose the controller's model"));
        // Hamlib's dummy rotator (model 1) needs no device.
        if (v.device.empty() && v.model != 1)
            return fail(device_, QStringLiteral("Type the controller's device: a serial device such as "
                                                "/dev/ttyUSB0, or host:port"));
        if (!speed || *speed < 0 || *speed > 1000000)
            return fail(speed_, QStringLiteral("Speed must be 0 (the model's default) or a serial speed such as 9600"));
        std::vector<std::pair<std::string, std::string>> pairs;
        std::string bad;
        if (!ParseHamlibConf(v.conf, pairs, bad))
            return fail(conf_, QStringLiteral("Further settings must be name=value pairs separated by commas"));
        v.speed = static_cast<int32_t>(*speed);
    } else {
        // The controller's keys are kept for a later switch back.
        v.model = value_.model;
        v.device = value_.device;
        v.speed = value_.speed;
        v.conf = value_.conf;
    }
    value_ = v;
    accept();
}

bool EditSlotDrive(QWidget* parent, int slot, SlotDriveSettings& settings) {
    TDriveDialog dialog(parent, slot, HamlibModels());
    dialog.Load(settings);
    if (dialog.exec() != QDialog::Accepted) return false;
    // The caller's settings change only here, after OK, so a cancelled dialog leaves them as they
    // were.
    settings = dialog.Value();
    return true;
}

}  // namespace zrk
