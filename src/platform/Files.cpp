// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace zrk {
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

// Where the bytes go and with which permissions, for UpdateFile.
struct UpdatedFile {
    std::string path;
    mode_t mode = 0;
};

std::optional<FileWriteError> FindUpdatedFile(const std::string& path, UpdatedFile& file) {
    file = {path, NewFileMode()};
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
    file.mode = st.st_mode & 07777;
    return std::nullopt;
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
    UpdatedFile target{path, 0};
    if (mode == AtomicWriteMode::UpdateFile) {
        if (auto failure = FindUpdatedFile(path, target)) return failure;
    } else {
        target.mode = NewFileMode();
    }

    std::string temporary = target.path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return StepFailed("cannot create a temporary file beside ", target.path);
    std::optional<FileWriteError> failure;
    // The temporary is made private; it gets the permissions the file would have had.
    if (::fchmod(fd, target.mode) != 0) failure = StepFailed("cannot set the permissions of ", temporary);
    if (!failure) failure = WriteAll(fd, bytes, temporary);
    if (!failure && ::fsync(fd) != 0) failure = StepFailed("cannot flush ", temporary);
    if (::close(fd) != 0 && !failure) failure = StepFailed("cannot write ", temporary);
    if (!failure && ::rename(temporary.c_str(), target.path.c_str()) != 0) {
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
