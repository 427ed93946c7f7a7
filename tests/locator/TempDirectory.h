// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace zrk::test {

// The whole contents of a file; empty when it cannot be read.
inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char buffer[4096];
    // The last read of a file usually fails for want of a full buffer yet still delivers bytes. A
    // 5000-byte file gives 4096, then a failed read with gcount 904, then a read with gcount 0
    // that ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
    return bytes;
}

// Owns one directory: the constructor makes it and the destructor removes it, so a path taken from
// File or Write is good only while the object lives. Copying is deleted because two owners would
// both remove the same directory.
class TempDirectory {
public:
    TempDirectory() {
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / "zrk-locator-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's in place, so path_ is set from the
        // pattern only after the call.
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a temporary directory";
        path_ = pattern;
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory() {
        // With an error code, remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::string File(std::string_view name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

    std::string Write(std::string_view name, std::string_view bytes) const {
        const std::string file = File(name);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << "cannot write " << file;
        return file;
    }

private:
    std::filesystem::path path_;
};

}  // namespace zrk::test
