// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/PresetsDialog.h"

#include <algorithm>
#include <utility>

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/DialogParts.h"
#include "platform/MessageBox.h"

namespace zrk {
namespace {

// Lets the operator edit a copy of the presets, which reaches the file only through Save. Load
// fills presets_ and capacity_; the buttons change presets_ and then call ShowList, which rebuilds
// the list so that row and index stay the same. Selecting a row copies its preset into the two
// fields, and AddClick and ChangeClick build a checked preset from them. Run loads the file
// afresh, so edits left by Cancel do not come back.
QString Shown(const Preset& p) {
    return QStringLiteral("%1  \u2192  %2").arg(QString::fromStdString(p.name), QString::fromStdString(p.target));
}

// What the go-to entry takes (ReadPresetTarget).
const QString kTargetsText = QStringLiteral(
    "A target is an azimuth from 0 to 360, a locator such as JO62QM, or a call sign found in ZRK.LIB "
    "(when the library is on); a locator or call followed by LP (QF56OD LP) turns the long way round.");

}  // namespace

TPresetsDialog::TPresetsDialog(std::string settingsFile, QWidget* parent)
    : QDialog(parent), settingsFile_(std::move(settingsFile)) {
    setObjectName(QStringLiteral("PresetsDialog"));
    setWindowTitle(QStringLiteral("Presets"));
    auto* top = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("PresetList"));
    list_->setMinimumSize(300, 200);
    connect(list_, &QListWidget::currentRowChanged, this, &TPresetsDialog::SelectionChanged);

    auto* middle = new QHBoxLayout;
    middle->addWidget(list_, 1);
    auto* moves = new QVBoxLayout;
    const auto button = [this](const QString& text, const char* name, void (TPresetsDialog::*handler)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    up_ = button(QStringLiteral("Move &Up"), "UpButton", &TPresetsDialog::UpClick);
    down_ = button(QStringLiteral("Move &Down"), "DownButton", &TPresetsDialog::DownClick);
    remove_ = button(QStringLiteral("&Remove"), "RemoveButton", &TPresetsDialog::RemoveClick);
    moves->addWidget(up_);
    moves->addWidget(down_);
    moves->addWidget(remove_);
    moves->addStretch(1);
    middle->addLayout(moves);
    top->addLayout(middle);

    targets_ = new QLabel(kTargetsText, this);
    targets_->setObjectName(QStringLiteral("TargetsLabel"));
    targets_->setWordWrap(true);
    top->addWidget(targets_);

    auto* form = new QFormLayout;
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("NameEdit"));
    name_->setMaxLength(static_cast<int>(kPresetNameLength));
    target_ = new QLineEdit(this);
    target_->setObjectName(QStringLiteral("TargetEdit"));
    target_->setMaxLength(static_cast<int>(kPresetTargetLength));
    target_->setToolTip(kTargetsText);
    connect(name_, &QLineEdit::textChanged, this, &TPresetsDialog::UpdateButtons);
    connect(target_, &QLineEdit::textChanged, this, &TPresetsDialog::UpdateButtons);
    form->addRow(QStringLiteral("&Name:"), name_);
    form->addRow(QStringLiteral("&Target:"), target_);
    top->addLayout(form);

    auto* edits = new QHBoxLayout;
    add_ = button(QStringLiteral("&Add"), "AddButton", &TPresetsDialog::AddClick);
    edits->addWidget(add_);
    change_ = button(QStringLiteral("&Change"), "ChangeButton", &TPresetsDialog::ChangeClick);
    edits->addWidget(change_);
    edits->addStretch(1);
    top->addLayout(edits);

    kept_ = new QLabel(this);
    kept_->setObjectName(QStringLiteral("KeptLabel"));
    kept_->setWordWrap(true);
    top->addWidget(kept_);

    auto* closing = new QHBoxLayout;
    closing->addStretch(1);
    QPushButton* save = button(QStringLiteral("&Save"), "SaveButton", &TPresetsDialog::SaveClick);
    closing->addWidget(save);
    QPushButton* cancel = button(QStringLiteral("Cancel"), "CancelButton", &TPresetsDialog::reject);
    closing->addWidget(cancel);
    top->addLayout(closing);
}

void TPresetsDialog::Load() {
    const PresetList file = LoadPresets(settingsFile_);
    presets_ = file.presets;
    // Problem lines keep their keys, so they lower the number of presets that may be added: two of
    // them leave room for 18.
    capacity_ = file.Capacity();
    QString kept;
    if (!file.problems.empty()) {
        QStringList keys;
        for (const PresetProblem& p : file.problems) keys << QString::fromStdString(PresetKey(p.key));
        kept = QStringLiteral("Kept in the file as they are, not presets: %1.").arg(keys.join(QStringLiteral(", ")));
    }
    kept_->setText(kept);
    kept_->setVisible(!kept.isEmpty());
    // Cleared before ShowList, which fills the fields again by selecting the first row. With no
    // presets they stay empty.
    name_->clear();
    target_->clear();
    ShowList(presets_.empty() ? -1 : 0);
}

bool TPresetsDialog::Run() {
    Load();
    CentreOnScreen(this);
    return exec() == QDialog::Accepted;
}

void TPresetsDialog::ShowList(int selected) {
    list_->clear();
    for (const Preset& p : presets_) list_->addItem(Shown(p));
    list_->setCurrentRow(selected);
    UpdateButtons();
}

void TPresetsDialog::SelectionChanged() {
    const int row = list_->currentRow();
    if (row >= 0 && row < static_cast<int>(presets_.size())) {
        name_->setText(QString::fromStdString(presets_[static_cast<size_t>(row)].name));
        target_->setText(QString::fromStdString(presets_[static_cast<size_t>(row)].target));
    }
    UpdateButtons();
}

void TPresetsDialog::UpdateButtons() {
    const int row = list_->currentRow();
    const bool selected = row >= 0 && row < static_cast<int>(presets_.size());
    const bool filled = !name_->text().trimmed().isEmpty() && !target_->text().trimmed().isEmpty();
    up_->setEnabled(selected && row > 0);
    down_->setEnabled(selected && row + 1 < static_cast<int>(presets_.size()));
    remove_->setEnabled(selected);
    change_->setEnabled(selected && filled);
    add_->setEnabled(filled && presets_.size() < capacity_);
}

bool TPresetsDialog::FieldsPreset(Preset& preset) {
    // Trimmed here, so that blanks typed at an end do not lead to a refusal by CheckPreset.
    preset = {name_->text().trimmed().toStdString(), target_->text().trimmed().toStdString()};
    if (const std::string why = CheckPreset(preset); !why.empty()) {
        ShowError(this, QStringLiteral("The preset cannot be kept: %1.").arg(QString::fromStdString(why)));
        return false;
    }
    return true;
}

void TPresetsDialog::AddClick() {
    Preset p;
    // The room is tested first, so a full list returns quietly, without an error box about the
    // fields.
    if (presets_.size() >= capacity_ || !FieldsPreset(p)) return;
    presets_.push_back(std::move(p));
    ShowList(static_cast<int>(presets_.size()) - 1);
}

void TPresetsDialog::ChangeClick() {
    const int row = list_->currentRow();
    Preset p;
    if (row < 0 || !FieldsPreset(p)) return;
    // The row is replaced only after the check, so a refused change leaves the old preset in
    // place.
    presets_[static_cast<size_t>(row)] = std::move(p);
    ShowList(row);
}

void TPresetsDialog::UpClick() {
    const int row = list_->currentRow();
    if (row <= 0) return;
    std::swap(presets_[static_cast<size_t>(row)], presets_[static_cast<size_t>(row - 1)]);
    // The selection follows the moved preset, so repeated clicks carry it on upwards.
    ShowList(row - 1);
}

void TPresetsDialog::DownClick() {
    const int row = list_->currentRow();
    // The last row has nothing below it to swap with: with three presets, row 2 gives 3 >= 3 and
    // returns.
    if (row < 0 || row + 1 >= static_cast<int>(presets_.size())) return;
    std::swap(presets_[static_cast<size_t>(row)], presets_[static_cast<size_t>(row + 1)]);
    ShowList(row + 1);
}

void TPresetsDialog::RemoveClick() {
    const int row = list_->currentRow();
    if (row < 0) return;
    presets_.erase(presets_.begin() + row);
    // The selection stays on the same row, which now holds the next preset. Removing row 2 of
    // three gives min(2, 1) = 1, the new last row; removing the only preset gives min(0, -1) = -1,
    // no selection.
    ShowList(std::min(row, static_cast<int>(presets_.size()) - 1));
}

void TPresetsDialog::SaveClick() {
    // SavePresets counts the free keys anew, so it can refuse a list that fitted capacity_ if the
    // file has changed since Load. After a failure the dialog stays open with the edited presets.
    const SettingsWriteResult r = SavePresets(presets_, settingsFile_);
    if (!r.ok) {
        ShowMessage(this, MessageKind::Error, kProgramTitle, QString::fromStdString(r.message));
        return;
    }
    accept();
}

}  // namespace zrk
