// SPDX-License-Identifier: GPL-3.0-or-later
// Faults for file writes, and what a write may leave in the folder of the
// file it writes.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>

namespace zrk::test {

// The names in the folder of `file` that are the file's own name followed by
// a dot and more: the temporary files of a write, and the operator's own
// "<name>.tmp" or "<name>.bak".
inline std::set<std::string> TemporariesBeside(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + ".";
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > prefix.size() && name.starts_with(prefix)) names.insert(name);
    }
    return names;
}

// A file name as long as a name can be, ending in `ending`: there is no room
// to name a temporary file after it.
inline std::string LongestFileName(const std::string& ending) {
    return std::string(NAME_MAX - ending.size(), 'z') + ending;
}

// What `write` returns when files cannot grow past `bytes`: the disk fills
// part way through a write.
template <typename Write>
auto WithFileSizeLimit(rlim_t bytes, Write write) {
    rlimit saved{};
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = bytes;
    // A write past the limit fails instead of ending the program.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto result = write();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    return result;
}

}  // namespace zrk::test
