// SPDX-License-Identifier: GPL-3.0-or-later
// Presets: named directions the operator turns to often, kept in the
// settings file in section Presets, keys Preset1 to Preset20, each as
// "name,target" where the target is what the go-to entry takes: an azimuth
// (0 to 360), a locator or a call sign, the locator or call optionally
// followed by " LP" for the long path. A key whose value is not a preset (no name, a text that is no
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
    std::string target;  // azimuth, locator or call sign (maybe with " LP"), as typed
    bool operator==(const Preset&) const = default;
};

// What a preset's target names, as the go-to entry will read it.
struct PresetTarget {
    enum class Kind { Azimuth, Locator, Call };
    Kind kind = Kind::Azimuth;
    // The target without its long-path suffix: the azimuth, the locator or
    // the call as written.
    std::string station;
    int azimuthDeg = 0;     // for an azimuth
    bool longPath = false;  // a locator or call followed by " LP"
    // Why the target names nothing, for the operator; empty when it names one.
    std::string problem;
};

// Reads a target as the settings file, the presets dialog, the menu, the map
// and the web page take it. A call is taken by its shape (letters, digits and
// "/"); whether the call-sign library knows it is found out when it is used.
PresetTarget ReadPresetTarget(const std::string& target);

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
