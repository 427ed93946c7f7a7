// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zrk {

bool HasStandardInput() {
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0) return false;
    if (!S_ISSOCK(st.st_mode)) return true;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(STDIN_FILENO, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return true;
    return peer.pid != getpid();
}
namespace {

// The failure of the step just taken: `what` followed by the file's name.
FileWriteError StepFailed(std::string_view what, const std::string& name) {
    const int error = errno;
    return {std::string(what) + name, error};
}

std::optional<FileWriteError> WriteAll(int fd, std::string_view bytes, const std::string& name) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = EIO;
        if (written <= 0) return StepFailed("cannot write ", name);
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return std::nullopt;
}

mode_t NewFileMode() {
    // The umask can only be read by setting it; no other thread of the
    // program makes files.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Where the bytes go, and what the file there is like, for UpdateFile.
struct UpdatedFile {
    std::string path;
    mode_t mode = 0;
    bool exists = false;
    uid_t owner = 0;
    gid_t group = 0;
    nlink_t links = 0;
    off_t size = 0;
};

// Why the file at `path`, seen as `st`, may not be written, if it may not. A
// file without any write permission is read-only for everyone, the
// superuser included, as the operator who made it so meant it to be.
std::optional<FileWriteError> MayNotWrite(const std::string& path, const struct stat& st) {
    if ((st.st_mode & 0222) == 0) return FileWriteError{path + " is read-only", EACCES};
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return StepFailed("no permission to write ", path);
    return std::nullopt;
}

std::optional<FileWriteError> FindUpdatedFile(const std::string& path, UpdatedFile& file) {
    file = UpdatedFile{};
    file.path = path;
    file.mode = NewFileMode();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return StepFailed("cannot look at ", path);
    }
    if (S_ISLNK(st.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real || ::stat(real.get(), &st) != 0) return StepFailed("cannot follow the link ", path);
        file.path = real.get();
    }
    if (!S_ISREG(st.st_mode)) return FileWriteError{file.path + " is not a regular file", EINVAL};
    if (auto refused = MayNotWrite(file.path, st)) return refused;
    file.mode = st.st_mode & 07777;
    file.exists = true;
    file.owner = st.st_uid;
    file.group = st.st_gid;
    file.links = st.st_nlink;
    file.size = st.st_size;
    return std::nullopt;
}

// Gives the new file the old one's owner and group, or at least its group,
// as far as the user may; a file the user may not give away stays theirs.
void KeepOwnership(int fd, const UpdatedFile& file) {
    if (!file.exists) return;
    if (::fchown(fd, file.owner, file.group) == 0) return;
    // Not even the group: the file then has the saver's, nothing to report.
    [[maybe_unused]] const bool groupKept = ::fchown(fd, static_cast<uid_t>(-1), file.group) == 0;
}

// Writes `bytes` over the file itself, for a file that cannot be replaced: a
// folder the user may not write to (or may write to but not replace another
// user's file in), or a file with more than one name. Room
// for the new bytes is taken first, so that a full disk fails before any old
// byte is overwritten; a failure after that leaves the file damaged and is
// reported as such.
std::optional<FileWriteError> WriteInPlace(const UpdatedFile& file, std::string_view bytes) {
    const int fd = ::open(file.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return StepFailed("cannot open for writing ", file.path);
    std::optional<FileWriteError> failure;
    const auto newSize = static_cast<off_t>(bytes.size());
    if (newSize > file.size) {
        const int error = ::posix_fallocate(fd, 0, newSize);
        if (error != 0) {
            // The file may have grown part way; it gets its old length back
            // where it can (the failure below is reported either way).
            [[maybe_unused]] const bool restored = ::ftruncate(fd, file.size) == 0;
            errno = error;
            failure = StepFailed("no room to write ", file.path);
        }
    }
    if (!failure) {
        if (auto written = WriteAll(fd, bytes, file.path)) {
            failure = written;
            failure->step += " in place; the file may be damaged";
        }
    }
    if (!failure && ::ftruncate(fd, newSize) != 0) failure = StepFailed("cannot set the length of ", file.path);
    if (!failure && ::fsync(fd) != 0) failure = StepFailed("cannot flush ", file.path);
    if (::close(fd) != 0 && !failure) failure = StepFailed("cannot write ", file.path);
    return failure;
}

std::optional<FileWriteError> SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return StepFailed("cannot open directory ", folder);
    // Some file systems cannot sync a directory and say so with EINVAL.
    std::optional<FileWriteError> failure;
    if (::fsync(fd) != 0 && errno != EINVAL) failure = StepFailed("cannot flush directory ", folder);
    ::close(fd);
    return failure;
}

}  // namespace

std::string SizeText(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024, kMiB = kKiB * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes, FileReadError* error) {
    const auto refuse = [error](std::string why, int number) -> std::optional<std::string> {
        if (error) *error = FileReadError{std::move(why), number};
        return std::nullopt;
    };
    // Without waiting: a FIFO in the file's place would hold up the open
    // until something opened its other end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int number = errno;
        return refuse(std::strerror(number), number);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer{fd};
    const std::string tooLarge = "it is larger than " + SizeText(maxBytes);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int number = errno;
        return refuse(std::strerror(number), number);
    }
    if (!S_ISREG(st.st_mode)) return refuse("it is not a regular file", 0);
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return refuse(tooLarge, 0);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int number = errno;
            return refuse(std::strerror(number), number);
        }
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > maxBytes) return refuse(tooLarge, 0);
    }
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<FileWriteError> WriteFileAtomically(const std::string& path, std::string_view bytes,
                                                  AtomicWriteMode mode) {
    UpdatedFile target;
    target.path = path;
    if (mode == AtomicWriteMode::UpdateFile) {
        if (auto failure = FindUpdatedFile(path, target)) return failure;
    } else {
        target.mode = NewFileMode();
    }

    // Replacing the file would cut it from its other names.
    if (target.links > 1) return WriteInPlace(target, bytes);
    std::string temporary = target.path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0 && target.exists && (errno == EACCES || errno == EPERM)) return WriteInPlace(target, bytes);
    if (fd < 0) return StepFailed("cannot create a temporary file beside ", target.path);
    KeepOwnership(fd, target);
    std::optional<FileWriteError> failure;
    // The temporary is made private; it gets the permissions the file would have had.
    if (::fchmod(fd, target.mode) != 0) failure = StepFailed("cannot set the permissions of ", temporary);
    if (!failure) failure = WriteAll(fd, bytes, temporary);
    if (!failure && ::fsync(fd) != 0) failure = StepFailed("cannot flush ", temporary);
    if (::close(fd) != 0 && !failure) failure = StepFailed("cannot write ", temporary);
    if (!failure && ::rename(temporary.c_str(), target.path.c_str()) != 0) {
        // Someone else's file in a folder with the sticky bit (/tmp) may be
        // written but not replaced.
        if (target.exists && (errno == EPERM || errno == EACCES)) {
            ::unlink(temporary.c_str());
            return WriteInPlace(target, bytes);
        }
        failure = StepFailed("cannot rename ", temporary);
        failure->step += " to " + target.path;
    }
    if (failure) {
        ::unlink(temporary.c_str());
        return failure;
    }
    return SyncFolder(FolderOf(target.path));
}

}  // namespace zrk
