// SPDX-License-Identifier: GPL-3.0-or-later
// An exclusive lock held on a lock file for as long as the object lives. The
// lock belongs to the open file, so a second LockFile on the same path in
// the same process is refused as a second program would be. The path is
// opened without following a symbolic link; a file that exists is opened as
// it is, a missing one is made afresh.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace zrk {

class LockFile {
public:
    enum class Outcome { Taken, Held, Failed };

    // How the lock is taken and how its holder is known.
    enum class Kind {
        // A write lock of the open file (fcntl, F_OFD_SETLK); the holder
        // writes its process id into the file. For files only their user
        // can write (the settings file's lock).
        Recorded,
        // flock: a descriptor opened for reading will do, and the kernel's
        // lock table names the holder, whatever the file holds.
        Kernel,
        // Both: the write lock that copies of the program from before the
        // guarded lock folder take (see PortLocks), and flock for the
        // holder's name. The holder's process id is written into the file
        // for those copies, which read it from there.
        KernelAndRecorded,
    };

    LockFile() = default;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();

    // Creates the file with `mode` when it is missing and takes the lock.
    // Held: another holds it (HolderPid names it when known);
    // Failed: the file cannot be used at all, with the reason in `error`.
    Outcome Take(const std::string& path, mode_t mode, std::string& error, Kind kind = Kind::Recorded);
    // Gives the lock up (the file stays).
    void Release();

    bool Holds() const { return fd_ >= 0; }
    // After Held: the holder's process id, 0 when unknown. Kind::Recorded:
    // the id the holder wrote; otherwise the one of the kernel's lock table.
    pid_t HolderPid() const { return holder_; }

private:
    int fd_ = -1;
    pid_t holder_ = 0;
};

// The process that holds a lock on the file (device, inode) according to a
// lock table in the form of /proc/locks; 0 when none is named (no entry, or
// one of a lock that belongs to an open file rather than a process). Waiting
// requests ("->") do not count.
pid_t LockHolderIn(std::string_view table, dev_t device, ino_t inode);

}  // namespace zrk
