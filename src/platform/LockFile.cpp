// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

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

std::string ReadLockTable() {
    std::string table;
    const int fd = open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return table;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) table.append(buffer, static_cast<size_t>(n));
    close(fd);
    return table;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return fault == std::errc() && end == text.data() + text.size();
}

// "major:minor:inode" as the lock table writes it: hexadecimal device
// numbers, a decimal inode.
bool SameFile(std::string_view id, dev_t device, ino_t inode) {
    const size_t first = id.find(':');
    const size_t second = first == std::string_view::npos ? first : id.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    unsigned int majorNumber = 0;
    unsigned int minorNumber = 0;
    unsigned long long inodeNumber = 0;
    return ParseNumber(id.substr(0, first), majorNumber, 16) &&
           ParseNumber(id.substr(first + 1, second - first - 1), minorNumber, 16) &&
           ParseNumber(id.substr(second + 1), inodeNumber) && majorNumber == major(device) &&
           minorNumber == minor(device) && inodeNumber == inode;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        const size_t end = line.find_first_of(" \t", start);
        words.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        at = end == std::string_view::npos ? line.size() : end;
    }
    return words;
}

// Opens an existing lock file, or makes it when it is missing. A file that
// exists is never opened with O_CREAT: in a shared folder with the sticky
// bit the kernel may refuse that for a file of another user
// (fs.protected_regular), though its mode lets everyone open it.
int OpenLockFile(const std::string& path, mode_t mode, bool readingWillDo, std::string& error) {
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    int cause = ENOENT;
    for (int attempt = 0; attempt < 4 && cause == ENOENT; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | flags);
        if (fd < 0 && errno == EACCES && readingWillDo) fd = open(path.c_str(), O_RDONLY | flags);
        if (fd >= 0) return fd;
        cause = errno;
        if (cause != ENOENT) break;
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, mode);
        if (fd >= 0) return fd;
        // Made by another meanwhile: open that one.
        cause = errno == EEXIST ? ENOENT : errno;
    }
    error = path + ": " + (cause == ELOOP ? "is a symbolic link" : std::strerror(cause));
    return -1;
}

}  // namespace

pid_t LockHolderIn(std::string_view table, dev_t device, ino_t inode) {
    while (!table.empty()) {
        const size_t end = table.find('\n');
        const std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:1234 0 EOF"; a waiting
        // request has "->" after the number.
        const std::vector<std::string_view> words = Words(line);
        if (words.size() < 6 || words[1] == "->") continue;
        pid_t pid = 0;
        if (SameFile(words[5], device, inode) && ParseNumber(words[4], pid) && pid > 0) return pid;
    }
    return 0;
}

LockFile::~LockFile() { Release(); }

void LockFile::Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

LockFile::Outcome LockFile::Take(const std::string& path, mode_t mode, std::string& error, Kind kind) {
    Release();
    holder_ = 0;
    const int fd = OpenLockFile(path, mode, kind == Kind::Kernel, error);
    if (fd < 0) return Outcome::Failed;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = path + ": not a plain file";
        return Outcome::Failed;
    }
    // The umask may have taken bits the lock's users need (a lock shared
    // between users is made 0666 or 0660); only the owner can put them back.
    if (st.st_uid == geteuid() && (st.st_mode & 07777) != mode) fchmod(fd, mode);

    int cause = 0;
    if (kind != Kind::Recorded && flock(fd, LOCK_EX | LOCK_NB) != 0) cause = errno;
    if (cause == 0 && kind != Kind::Kernel) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(fd, F_OFD_SETLK, &lock) != 0) cause = errno;
    }
    if (cause == EAGAIN || cause == EACCES) {
        if (kind == Kind::Recorded) holder_ = ReadPid(fd);
        close(fd);
        // Closed first: a flock of our own on the file is no holder.
        if (kind != Kind::Recorded) holder_ = LockHolderIn(ReadLockTable(), st.st_dev, st.st_ino);
        return Outcome::Held;
    }
    if (cause != 0) {
        close(fd);
        error = path + ": " + std::strerror(cause);
        return Outcome::Failed;
    }
    if (kind != Kind::Kernel) {
        const std::string pid = std::to_string(getpid()) + "\n";
        if (ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = pwrite(fd, pid.data(), pid.size(), 0);
        }
    }
    fd_ = fd;
    return Outcome::Taken;
}

}  // namespace zrk
