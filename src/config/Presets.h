// SPDX-License-Identifier: GPL-3.0-or-later
// Presets: named directions the operator turns to often, kept in the
// settings file in section Presets, keys Preset1 to Preset20, each as
// "name,target" where the target is an azimuth (0 to 360), a locator or a
// call sign. A key whose value is not a preset (no name, a text that is no
// locator, too long) is reported and skipped, and a save leaves its line as
// it is, so that nothing the operator wrote is lost.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "config/Settings.h"

namespace zrk {

class IniFile;

inline constexpr char kPresetSection[] = "Presets";
// Keys Preset1 to Preset20.
constexpr int kPresetKeys = 20;
// Presets with a keyboard shortcut (Ctrl+1 to Ctrl+9).
constexpr int kPresetShortcuts = 9;
// The longest name, in bytes.
constexpr std::size_t kPresetNameLength = 24;
// The longest target: what the go-to entry box takes.
constexpr std::size_t kPresetTargetLength = 15;

struct Preset {
    std::string name;
    std::string target;  // azimuth, locator or call sign, as typed
    bool operator==(const Preset&) const = default;
};

// A Preset key whose value is not a preset.
struct PresetProblem {
    int key = 0;        // 1 to kPresetKeys
    std::string value;  // as it stands in the file
    std::string why;    // for the operator
};

struct PresetList {
    std::vector<Preset> presets;  // in key order
    std::vector<PresetProblem> problems;
    // How many presets the file can hold beside the keys that are kept.
    std::size_t Capacity() const { return static_cast<std::size_t>(kPresetKeys) - problems.size(); }
};

// The key name of preset key n (1 to kPresetKeys).
std::string PresetKey(int n);

// Why the preset cannot be kept, for the operator; empty when it can.
std::string CheckPreset(const Preset& preset);

// The presets of a settings document. An empty or blank value is no preset
// and no problem.
PresetList ReadPresets(const IniFile& ini);

// The presets of the settings file; a file that is missing or cannot be
// read has none.
PresetList LoadPresets(const std::string& file);

// Writes the presets into the free keys of the file in order (the keys of
// problem values, as the file holds them now, stay as they are) and empties
// the free keys left over that the file has; every other line stays byte for
// byte. Refused, with nothing written, when a preset does not pass
// CheckPreset or there are more than the free keys.
SettingsWriteResult SavePresets(const std::vector<Preset>& presets, const std::string& file);

// The problems as one text for an error box, one line each.
std::string PresetProblemsText(const std::vector<PresetProblem>& problems);

}  // namespace zrk
