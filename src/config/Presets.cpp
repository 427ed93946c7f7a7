// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/Presets.h"

#include <cctype>
#include <optional>

#include "locator/GoToEntry.h"
#include "locator/Locator.h"
#include "platform/IniFile.h"
#include "platform/NumberGrammars.h"
#include "platform/Text.h"

namespace zrk {
namespace {

// Two letters, two digits, two letters: meant as a locator, whatever the
// letters' range.
bool LocatorShaped(std::string_view t) {
    // The length is tested first, which keeps the indexing that follows inside the text.
    return t.size() == 6 && IsLetter(t[0]) && IsLetter(t[1]) && IsDigit(t[2]) && IsDigit(t[3]) && IsLetter(t[4]) &&
           IsLetter(t[5]);
}

// Letters, digits and "/", with at least one letter and one digit.
bool CallShaped(std::string_view t) {
    bool letter = false, digit = false;
    for (const char c : t) {
        if (IsLetter(c)) letter = true;
        else if (IsDigit(c)) digit = true;
        else if (c != '/') return false;
    }
    // "K1A" passes; "K1" is too short, "73/" has no letter and "ABC" has no digit.
    return letter && digit && t.size() >= 3;
}

std::string CheckTarget(const std::string& target) { return ReadPresetTarget(target).problem; }

// The preset a value names, when it names one.
std::optional<Preset> ParsePreset(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const size_t comma = value->find(',');
    if (comma == std::string::npos) return std::nullopt;
    // Splits at the first comma and trims both halves: "Home, JO31AB" gives the name "Home" and
    // the target "JO31AB".
    return Preset{std::string(Trim(std::string_view(*value).substr(0, comma))),
                  std::string(Trim(std::string_view(*value).substr(comma + 1)))};
}

}  // namespace

PresetTarget ReadPresetTarget(const std::string& target) {
    PresetTarget t;
    t.station = target;
    const auto fail = [&t](std::string why) {
        t.problem = std::move(why);
        return t;
    };
    if (target.empty()) return fail("it has no target");
    if (target.size() > kPresetTargetLength)
        return fail("its target is longer than " + std::to_string(kPresetTargetLength) + " characters");
    if (const auto number = ParseTypedNumber(target)) {
        if (*number < 0 || *number > 360) return fail(target + " is no azimuth from 0 to 360");
        t.azimuthDeg = static_cast<int>(*number);
        return t;
    }
    // The same suffix rule as the go-to entry's.
    if (const std::optional<std::string> station = LongPathTarget(target)) {
        if (ParseTypedNumber(*station)) return fail("LP follows a locator or a call sign, not an azimuth");
        t.station = *station;
        t.longPath = true;
    }
    if (LocatorShaped(t.station)) {
        if (CheckLocator(t.station) != 0) return fail(t.station + " is not a locator");
        t.kind = PresetTarget::Kind::Locator;
        return t;
    }
    if (CallShaped(t.station)) {
        t.kind = PresetTarget::Kind::Call;
        return t;
    }
    return fail(target + " is neither an azimuth, a locator nor a call sign");
}

std::string PresetKey(int n) { return "Preset" + std::to_string(n); }

std::string CheckPreset(const Preset& p) {
    if (Trim(p.name).empty()) return "it has no name";
    if (p.name.size() > kPresetNameLength)
        return "its name is longer than " + std::to_string(kPresetNameLength) + " characters";
    // Reading splits at the first comma, so a comma in the name would move part of it into the
    // target.
    if (p.name.find(',') != std::string::npos) return "its name holds a comma";
    // ParsePreset trims both parts, so a preset with blanks at an end would not read back equal to
    // the one saved.
    if (p.name != Trim(p.name) || p.target != Trim(p.target)) return "it has blanks at an end";
    return CheckTarget(p.target);
}

PresetList ReadPresets(const IniFile& ini) {
    PresetList list;
    for (int n = 1; n <= kPresetKeys; ++n) {
        const std::optional<std::string> value = ini.Find(kPresetSection, PresetKey(n));
        // Such a key counts as free: it adds no problem, so it does not lower Capacity().
        if (!value || Trim(*value).empty()) continue;
        const size_t comma = value->find(',');
        if (comma == std::string::npos) {
            list.problems.push_back({n, *value, "it has no comma between the name and the target"});
            continue;
        }
        // The value and its comma were both found above, so ParsePreset has a result to take here.
        Preset p = *ParsePreset(value);
        if (std::string why = CheckPreset(p); !why.empty()) {
            list.problems.push_back({n, *value, std::move(why)});
            continue;
        }
        list.presets.push_back(std::move(p));
    }
    return list;
}

PresetList LoadPresets(const std::string& file) {
    const std::optional<IniFile> ini = IniFile::Read(file);
    // A file without a readable document gives an empty list, whose capacity is the full 20.
    return ini ? ReadPresets(*ini) : PresetList{};
}

SettingsWriteResult SavePresets(const std::vector<Preset>& presets, const std::string& file) {
    std::string whyNot;
    std::optional<IniFile> ini = IniFile::Read(file, &whyNot);
    if (!ini) return {false, "Unable to write to " + file, "the file cannot be read: " + whyNot};
    for (const Preset& p : presets) {
        if (std::string why = CheckPreset(p); !why.empty())
            return {false, "The preset \"" + p.name + "\" cannot be saved: " + why + ".", why};
    }
    // Taken from the file as it stands now, not from what the caller once loaded. With three
    // problem keys in it, 17 presets fit.
    const PresetList now = ReadPresets(*ini);
    if (presets.size() > now.Capacity()) {
        const std::string why = "only " + std::to_string(now.Capacity()) + " presets fit beside the lines kept";
        return {false, "The presets cannot be saved: " + why + ".", why};
    }
    // The same presets in the same order: the lines stay where they are.
    if (presets == now.presets) return {};
    // One entry more than there are keys, so that the key number is the index; entry 0 is not
    // used.
    std::vector<bool> kept(kPresetKeys + 1, false);
    for (const PresetProblem& problem : now.problems) kept[static_cast<size_t>(problem.key)] = true;
    size_t next = 0;
    // With a problem in Preset2 and two presets to save, the first goes to Preset1 and the second
    // to Preset3; Preset4 onwards are emptied where they hold a value.
    for (int n = 1; n <= kPresetKeys; ++n) {
        if (kept[static_cast<size_t>(n)]) continue;
        const std::string key = PresetKey(n);
        if (next < presets.size()) {
            const Preset& p = presets[next++];
            // A preset that the key holds already keeps its line as written.
            if (ParsePreset(ini->Find(kPresetSection, key)) != p)
                ini->WriteString(kPresetSection, key, p.name + "," + p.target);
        } else if (const auto value = ini->Find(kPresetSection, key); value && !value->empty()) {
            // The key stays with an empty value, which ReadPresets passes over. A key the file
            // does not have is not created.
            ini->WriteString(kPresetSection, key, "");
        }
    }
    if (!ini->Save(file, &whyNot)) return {false, "Unable to write to " + file, whyNot};
    return {};
}

std::string PresetProblemsText(const std::vector<PresetProblem>& problems) {
    std::string text = "These preset lines of the settings file are skipped (they stay in the file as they are):";
    for (const PresetProblem& p : problems) {
        std::string shown(CutBetweenCharacters(p.value, 40));
        if (shown.size() < p.value.size()) shown += "...";
        // Printed on a terminal too: no control character reaches it.
        text += "\n" + Printable(PresetKey(p.key) + "=" + shown + ": " + p.why + ".");
    }
    return text;
}

}  // namespace zrk
