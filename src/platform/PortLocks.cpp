// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/PortIo.h"

namespace zrk {
namespace {

std::string LockName(const std::string& folder, const std::string& port) {
    return folder + "/zerodida-port-" + port + ".lock";
}

std::string GroupName(gid_t gid) {
    group entry {};
    group* found = nullptr;
    std::vector<char> buffer(4096);
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_name;
    return "with id " + std::to_string(gid);
}

std::string InUse(const std::string& port, pid_t holder) {
    return "I/O port " + port + " is in use by " +
           (holder > 0 ? "process " + std::to_string(holder) : std::string("another program"));
}

}  // namespace

bool PortLocks::Take(std::span<const uint16_t> addresses, std::string& error) {
    Release();
    note_.clear();
    struct stat folder {};
    const bool guardedExists = lstat(folders_.guarded.c_str(), &folder) == 0;
    const bool guarded = guardedExists && S_ISDIR(folder.st_mode) && folder.st_uid == folders_.owner &&
                         (folder.st_mode & S_IWOTH) == 0;
    if (guardedExists && !guarded)
        note_ = folders_.guarded + " is not a folder of user id " + std::to_string(folders_.owner) +
                " closed to other users, so it does not guard the card's locks; they are taken in " +
                folders_.shared + " alone";
    struct stat sharedFolder {};
    const bool shared = stat(folders_.shared.c_str(), &sharedFolder) == 0 && S_ISDIR(sharedFolder.st_mode);
    if (!guarded && !shared) return true;

    size_t used = 0;
    for (size_t i = 0; i < addresses.size() && used < guarded_.size(); ++i) {
        bool seen = false;
        for (size_t j = 0; j < i; ++j) seen = seen || addresses[j] == addresses[i];
        if (seen) continue;
        const std::string port = std::to_string(addresses[i]);
        std::string lockError;
        if (guarded) {
            const std::string path = LockName(folders_.guarded, port);
            const LockFile::Outcome outcome = guarded_[used].Take(path, 0660, lockError, LockFile::Kind::Kernel);
            if (outcome == LockFile::Outcome::Held) {
                error = InUse(port, guarded_[used].HolderPid());
            } else if (outcome == LockFile::Outcome::Failed) {
                error = "cannot lock I/O port " + port + ": " + lockError;
                if (faccessat(AT_FDCWD, folders_.guarded.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
                    error += " (only members of the group " + GroupName(folder.st_gid) +
                             " may lock the card's ports there; the folder keeps other users from blocking the card)";
            }
            if (outcome != LockFile::Outcome::Taken) {
                Release();
                return false;
            }
        }
        if (shared) {
            const std::string path = LockName(folders_.shared, port);
            switch (shared_[used].Take(path, 0666, lockError, LockFile::Kind::KernelAndRecorded)) {
            case LockFile::Outcome::Taken: break;
            case LockFile::Outcome::Held: {
                // An older copy of the program, or anyone who holds a lock on
                // that file: either way the port may be driven.
                const pid_t holder = shared_[used].HolderPid();
                error = InUse(port, holder) + (holder > 0 ? "" : ", which holds " + path);
                Release();
                return false;
            }
            case LockFile::Outcome::Failed:
                if (!guarded) {
                    error = "cannot lock I/O port " + port + ": " + lockError + " (any user can spoil " +
                            folders_.shared + "; the folder " + folders_.guarded +
                            ", which the package makes, keeps other users from blocking the card)";
                    Release();
                    return false;
                }
                // An older copy cannot take it either, unless it runs as
                // whoever spoilt it.
                if (!note_.empty()) note_ += "; ";
                note_ += "I/O port " + port + " is locked in " + folders_.guarded +
                         " only, so copies older than that folder do not see it as in use: " + lockError;
                break;
            }
        }
        ++used;
    }
    return true;
}

void PortLocks::Release() {
    for (LockFile& lock : guarded_) lock.Release();
    for (LockFile& lock : shared_) lock.Release();
}

}  // namespace zrk
