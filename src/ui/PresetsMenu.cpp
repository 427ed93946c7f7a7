// SPDX-License-Identifier: GPL-3.0-or-later
// The Presets menu of the main window: each preset turns the selected slot
// through the go-to entry, as if its target had been typed, so that a
// locator or a call is turned into its bearing from the own locator at the
// moment it is chosen, and every rule of the go-to entry applies.
#include <QAction>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>

#include "ui/MainWindow.h"

namespace zrk {

void TForm1::SetPresets(std::vector<Preset> presets) {
    presets_ = std::move(presets);
    for (QAction* a : presetActions_) delete a;
    presetActions_.clear();
    Presets1_->clear();
    for (size_t i = 0; i < presets_.size(); ++i) {
        const Preset& p = presets_[i];
        QString text = QString::fromStdString(p.name);
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* a = new QAction(QStringLiteral("%1  (%2)").arg(text, QString::fromStdString(p.target)), this);
        a->setObjectName(QStringLiteral("Preset%1").arg(i + 1));
        if (i < static_cast<size_t>(kPresetShortcuts))
            a->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)));
        connect(a, &QAction::triggered, this, [this, i] { PresetClick(i); });
        Presets1_->addAction(a);
        presetActions_.push_back(a);
    }
    if (!presets_.empty()) Presets1_->addSeparator();
    Presets1_->addActions({FollowSun1_, FollowMoon1_, FollowOff1_});
    Presets1_->addSeparator();
    Presets1_->addAction(EditPresets1_);
    UpdateMapMarks(true);
}

void TForm1::PresetClick(size_t index) {
    if (index >= presets_.size()) return;
    SetEntryText(QString::fromStdString(presets_[index].target));
    Button5Click();
}

void TForm1::EditPresets1Click() {
    if (!services_.editPresets) return;
    if (std::optional<std::vector<Preset>> saved = services_.editPresets(this)) SetPresets(std::move(*saved));
}

void TForm1::ShowStatus(const QString& text) {
    if (statusLabel_->text() != text) statusLabel_->setText(text);
}
QString TForm1::StatusText() const { return statusLabel_->text(); }

}  // namespace zrk
