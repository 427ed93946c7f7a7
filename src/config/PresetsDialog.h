// SPDX-License-Identifier: GPL-3.0-or-later
// Presets > Edit presets...: the list of presets, with fields for a name and
// a target, to add, change (rename or retarget), reorder and remove them,
// and Save, which writes them to the settings file (SavePresets). A button
// is enabled only while it can act: Move Up and Move Down when the selected
// preset has a neighbour that way, Remove and Change when one is selected,
// Add when both fields hold text and the file has a free key.
#pragma once

#include <string>
#include <vector>

#include <QDialog>

#include "config/Presets.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zrk {

class TPresetsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TPresetsDialog(std::string settingsFile, QWidget* parent = nullptr);

    // Reads the presets of the file into the list, shows the dialog, and
    // returns whether they were saved; Presets() then holds them.
    bool Run();
    // The list as it stands in the dialog.
    const std::vector<Preset>& Presets() const { return presets_; }

    // Handlers. Add and Change check the fields first: an error box says
    // what does not fit, and nothing changes.
    void AddClick();
    void ChangeClick();
    void UpClick();
    void DownClick();
    void RemoveClick();
    // Writes the list; a failed write is shown and the dialog stays open.
    void SaveClick();
    // Loads the list from the file without showing the dialog (Run does it first).
    void Load();

    QListWidget* List() const { return list_; }
    QLineEdit* NameEdit() const { return name_; }
    QLineEdit* TargetEdit() const { return target_; }
    QLabel* KeptLabel() const { return kept_; }
    // The line under the list that says what a target may be.
    QLabel* TargetsLabel() const { return targets_; }

private:
    // The fields as a preset, when it passes CheckPreset; otherwise an error box.
    bool FieldsPreset(Preset& preset);
    void ShowList(int selected);
    void SelectionChanged();
    void UpdateButtons();

    const std::string settingsFile_;
    std::vector<Preset> presets_;
    size_t capacity_ = kPresetKeys;

    QListWidget* list_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* target_ = nullptr;
    QLabel* kept_ = nullptr;
    QLabel* targets_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* change_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QPushButton* remove_ = nullptr;
};

}  // namespace zrk
