// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LockFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zrk {
namespace {

// Opens or creates the lock file, checks that it is a plain file, takes a write lock on it and
// leaves the holder's process id there as text. The descriptor goes into fd_ only once the lock is
// held, and the failing paths close it themselves. ReadPid turns the text back into a number, or 0
// when the file is empty or does not start with a positive one.
pid_t ReadPid(int fd) {
    char text[24] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && end != text ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

LockFile::~LockFile() { Release(); }

void LockFile::Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

LockFile::Outcome LockFile::Take(const std::string& path, mode_t mode, std::string& error) {
    Release();
    holder_ = 0;
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | flags, mode);
    if (fd < 0) {
        error = path + ": " + (errno == ELOOP ? "is a symbolic link" : std::strerror(errno));
        return Outcome::Failed;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = path + ": not a plain file";
        return Outcome::Failed;
    }
    // The umask may have taken bits the lock's users need (a lock shared
    // between users is made 0666); only the owner can put them back.
    if (st.st_uid == geteuid() && (st.st_mode & 07777) != mode) fchmod(fd, mode);
    // Zeroed start and length cover the whole file, and open file description locks need l_pid to
    // be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        // Saved at once, since ReadPid and close may change errno.
        const int cause = errno;
        if (cause == EAGAIN || cause == EACCES) {
            holder_ = ReadPid(fd);
            close(fd);
            return Outcome::Held;
        }
        close(fd);
        error = path + ": " + std::strerror(cause);
        return Outcome::Failed;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    // The lock already counts here, so a failed truncate or write still ends in Taken.
    if (ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = pwrite(fd, pid.data(), pid.size(), 0);
    }
    fd_ = fd;
    return Outcome::Taken;
}

}  // namespace zrk
