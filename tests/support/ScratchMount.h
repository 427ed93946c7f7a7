// SPDX-License-Identifier: GPL-3.0-or-later
// A small tmpfs of a test's own, for faults a plain folder cannot show when
// the tests run as root (permission bits do not stop root): a disk that
// fills, a file system that turns read-only. Mounting needs CAP_SYS_ADMIN;
// where the machine does not allow it, Mounted() is false and the test skips.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zrk::test {

class ScratchMount {
public:
    explicit ScratchMount(size_t bytes) {
        std::string pattern = (std::filesystem::temp_directory_path() / "zrk-mount-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted_) error_ = errno;
    }
    ~ScratchMount() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool Mounted() const { return mounted_; }
    // Why the mount failed (errno), for the skip message.
    int Error() const { return error_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

    // Fills the free space with one file; true when the disk is then full.
    bool Fill(const std::string& name = "filler") const {
        const int fd = ::open(File(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const std::string block(4096, 'x');
        bool full = false;
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n < 0 && errno == ENOSPC) {
                full = true;
                break;
            }
            if (n <= 0) break;
        }
        // A last few bytes that would still fit in a partial block.
        while (::write(fd, "x", 1) == 1) {
        }
        ::close(fd);
        return full;
    }

    // Turns the file system read-only (or back).
    bool SetReadOnly(bool readOnly) const {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", path_.c_str(), "tmpfs", flags, nullptr) == 0;
    }

private:
    std::string path_;
    bool mounted_ = false;
    int error_ = 0;
};

}  // namespace zrk::test
