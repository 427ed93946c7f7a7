// SPDX-License-Identifier: GPL-3.0-or-later
// An exclusive lock held on a lock file for as long as the object lives. The
// lock belongs to the open file, so a second LockFile on the same path in
// the same process is refused as a second program would be. The holder
// writes its process id into the file, so that the next one can say who
// holds it. The path is opened without following a symbolic link.
#pragma once

#include <sys/types.h>

#include <string>

namespace zrk {

class LockFile {
public:
    enum class Outcome { Taken, Held, Failed };

    LockFile() = default;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();

    // Creates the file with `mode` when it is missing and takes the lock.
    // Held: another holds it (HolderPid names it when it wrote its id);
    // Failed: the file cannot be used at all, with the reason in `error`.
    Outcome Take(const std::string& path, mode_t mode, std::string& error);
    // Gives the lock up (the file stays).
    void Release();

    bool Holds() const { return fd_ >= 0; }
    // After Held: the process id the holder wrote, 0 when unknown.
    pid_t HolderPid() const { return holder_; }

private:
    int fd_ = -1;
    pid_t holder_ = 0;
};

}  // namespace zrk
