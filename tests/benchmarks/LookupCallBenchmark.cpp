// SPDX-License-Identifier: GPL-3.0-or-later
// Time per call-sign lookup in a library of a million stations, with the file
// in the page cache (warm), and the records read per lookup.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "locator/CallBook.h"
#include "locator/LibraryBuilder.h"

namespace {

// Builds one library file from generated calls, then times lookups of calls picked from the same
// generator, either as they are or altered so that they cannot be found. Since the expected answer
// is known, each run also checks its count of misses. The benchmark functions receive only their
// state, so the path reaches them through g_library, which main sets, and whose file it writes,
// before it runs them.
constexpr int kStations = 1'000'000;
constexpr int kProbes = 4096;

std::string g_library;

// Distinct calls of up to seven characters: two letters, a digit, four letters
// or digits.
std::string CallOf(int n) {
    static constexpr char kSymbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string call{static_cast<char>('A' + n % 26), static_cast<char>('A' + n / 26 % 26),
                     static_cast<char>('0' + n / 676 % 10)};
    // What is left above 26 * 26 * 10 = 6760 is written in base 36, lowest digit first, and padded
    // with zeros: 7000 gives GJ0 and a rest of 1, so GJ01000. No two station numbers share a call.
    for (int rest = n / 6760, k = 0; k < 4; ++k, rest /= 36) call += kSymbols[rest % 36];
    return call;
}

void BuildLibrary(const std::string& path) {
    zrk::LibraryBuilder builder;
    for (int n = 0; n < kStations; ++n) {
        // Shaped as a six-character Maidenhead locator: 100 gives KF00EE. Locators may repeat;
        // only the calls must differ.
        const std::string locator{static_cast<char>('A' + n % 18), static_cast<char>('A' + n / 18 % 18),
                                  static_cast<char>('0' + n % 10), static_cast<char>('0' + n / 10 % 10),
                                  static_cast<char>('A' + n % 24), static_cast<char>('A' + n / 24 % 24)};
        if (!builder.Add(CallOf(n), locator)) std::abort();
    }
    // A smaller size would mean that calls had merged.
    if (builder.Size() != kStations) std::abort();
    zrk::WriteLibraryFile(path, builder.LibraryBytes());
}

void Lookups(benchmark::State& state, bool present) {
    // The fixed seed gives every run the same probes, built before the timed loop.
    std::mt19937 random(1);
    std::vector<std::string> probes;
    for (int k = 0; k < kProbes; ++k) {
        std::string call = CallOf(static_cast<int>(random() % kStations));
        // Every call of the library has a digit third.
        if (!present) call[2] = '-';
        probes.push_back(call);
    }
    zrk::LookupCounters counters;
    size_t next = 0;
    size_t misses = 0;
    for (auto _ : state) {
        const std::string found = zrk::LookupCall(probes[next], g_library, &counters);
        misses += found == zrk::kNoLocator;
        benchmark::DoNotOptimize(found);
        next = (next + 1) % probes.size();
    }
    // Found calls must give no miss, absent ones a miss in each iteration.
    if (misses != (present ? 0 : static_cast<size_t>(state.iterations()))) state.SkipWithError("lookup gave a wrong answer");
    // kAvgIterations divides the total of reads by the iterations.
    state.counters["reads_per_lookup"] =
        benchmark::Counter(static_cast<double>(counters.recordReads), benchmark::Counter::kAvgIterations);
}

void BM_LookupCallFound(benchmark::State& state) {
    Lookups(state, true);
}
void BM_LookupCallMissing(benchmark::State& state) {
    Lookups(state, false);
}
BENCHMARK(BM_LookupCallFound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupCallMissing)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows; whatever remains is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::string directory = (std::filesystem::temp_directory_path() / "zrk-lookup-XXXXXX").string();
    if (::mkdtemp(directory.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_library = directory + "/ZRK.LIB";
    BuildLibrary(g_library);
    benchmark::AddCustomContext("library_records", std::to_string(kStations));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(directory);
    return 0;
}
