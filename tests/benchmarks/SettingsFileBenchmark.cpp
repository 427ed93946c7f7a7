// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file at sizes an operator's hand edits and old tools can
// reach: a Save (the settings dialog's) of a file of 100,000 lines, and the
// load at start of a file just under the 16 MiB that is read at all, with the
// memory that load takes at its peak.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/Settings.h"
#include "control/RotorControl.h"
#include "platform/IniFile.h"

namespace {

std::string g_folder;

// Four enabled slots, then `lines` more lines: notes of the operator's own,
// keys in sections of their own, comments between them.
void WriteLargeSettings(const std::string& path, size_t lines, size_t maxBytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[General]\r\nPortAccess=simulated\r\n";
    for (int slot = 1; slot <= 4; ++slot) out << "[Rotor" << slot << "]\r\nName=Slot " << slot << "\r\n";
    size_t written = 0;
    for (size_t n = 0; n < lines; ++n) {
        std::string line;
        if (n % 1000 == 0) line = "[Notes" + std::to_string(n / 1000) + "]";
        else if (n % 10 == 0) line = "; checked on site, see the log book page " + std::to_string(n);
        else line = "Note" + std::to_string(n) + "=beam heading check " + std::to_string(n % 360);
        line += "\r\n";
        if (written + line.size() > maxBytes) break;
        written += line.size();
        out << line;
    }
}

long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs first, so that the peak it reports is its own.
void BM_LoadSettingsNear16MiB(benchmark::State& state) {
    const std::string path = g_folder + "/large.Ini";
    WriteLargeSettings(path, SIZE_MAX, zrk::IniFile::kMaxFileBytes - 4096);
    // The benchmark may run this more than once; the first run sets the peak.
    static const long peakBefore = PeakKilobytes();
    for (auto _ : state) {
        zrk::RotorTable table;
        zrk::LinkSettings links;
        zrk::LoadSettings(table, links, path);
        if (table.Slot(4).Name != "Slot 4") state.SkipWithError("the file was not read");
        benchmark::DoNotOptimize(table);
    }
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    state.counters["peak_growth_MiB"] = static_cast<double>(PeakKilobytes() - peakBefore) / 1024;
}
BENCHMARK(BM_LoadSettingsNear16MiB)->Unit(benchmark::kMillisecond);

void BM_SaveSettings100000Lines(benchmark::State& state) {
    const std::string path = g_folder + "/lines.Ini";
    WriteLargeSettings(path, 100'000, SIZE_MAX);
    zrk::RotorTable table;
    zrk::LinkSettings links;
    zrk::LoadSettings(table, links, path);
    for (auto _ : state) {
        const zrk::SettingsWriteResult saved = zrk::SaveSettings(table, links, path);
        if (!saved.ok) state.SkipWithError(saved.message.c_str());
    }
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}
BENCHMARK(BM_SaveSettings100000Lines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::string folder = (std::filesystem::temp_directory_path() / "zrk-settings-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_folder = folder;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
