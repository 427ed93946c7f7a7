// SPDX-License-Identifier: GPL-3.0-or-later
// The presets of any settings file: every preset read passes the check;
// saving them unchanged leaves the file byte for byte as it was; saving them
// in the reverse order reads back as that order, with the lines that are
// not presets kept where they were.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzSupport.h"
#include "config/Presets.h"
#include "platform/IniFile.h"

namespace {

using zrk::fuzz::Require;

std::string ScratchFolder() {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/zrk-fuzz-XXXXXX";
    Require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    return pattern;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Require(out.good(), "write the scratch file");
}

bool SameProblems(const zrk::PresetList& a, const zrk::PresetList& b) {
    return std::equal(a.problems.begin(), a.problems.end(), b.problems.begin(), b.problems.end(),
                      [](const auto& x, const auto& y) { return x.key == y.key && x.value == y.value; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = ScratchFolder();
    const std::string path = folder + "/zerodida.Ini";
    const std::string_view text = zrk::fuzz::AsText(data, size);
    WriteAll(path, text);

    const zrk::PresetList list = zrk::LoadPresets(path);
    for (const zrk::Preset& p : list.presets) Require(zrk::CheckPreset(p).empty(), "a preset read passes the check");
    Require(list.presets.size() <= list.Capacity(), "the presets fit beside the kept lines");

    Require(zrk::SavePresets(list.presets, path).ok, "saving the presets read");
    Require(ReadAll(path) == text, "saving them unchanged keeps every byte");

    std::vector<zrk::Preset> reversed(list.presets.rbegin(), list.presets.rend());
    Require(zrk::SavePresets(reversed, path).ok, "saving them reordered");
    const zrk::PresetList back = zrk::LoadPresets(path);
    Require(back.presets == reversed, "the reordered presets read back");
    Require(SameProblems(back, list), "the lines that are not presets stay");
    return 0;
}
