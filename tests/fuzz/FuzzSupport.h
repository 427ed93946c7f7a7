// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the fuzz targets: the fuzzer's bytes as text, a check
// that stops the run with a message, and a file in memory for parsers that
// only take a path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zrk::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A property of the code under test that failed: reported as a crash.
inline void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

// The input split at its first byte `separator`: what comes before, and
// what comes after (empty when there is no separator).
struct Split {
    std::string_view head;
    std::string_view tail;
};
inline Split SplitAt(std::string_view text, char separator) {
    const size_t at = text.find(separator);
    if (at == std::string_view::npos) return {text, {}};
    return {text.substr(0, at), text.substr(at + 1)};
}

// A file that lives in memory and is named by a path under /proc, so that
// code that opens files by name reads exactly the given bytes.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes) {
        fd_ = ::memfd_create("zrk-fuzz", MFD_CLOEXEC);
        Require(fd_ >= 0, "memfd_create");
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            Require(n > 0, "write to the memory file");
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace zrk::fuzz
