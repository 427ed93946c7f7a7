// SPDX-License-Identifier: GPL-3.0-or-later
// Work done as a user without privileges, for tests of what permissions
// allow: run as root, the test hands it to a child process that has become
// the user "nobody"; run as anyone else, the test's own process does it.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace zrk::test {

inline constexpr uid_t kNobodyUser = 65534;
inline constexpr gid_t kNobodyGroup = 65534;

// Whether work must be handed to another user to be done without privileges.
inline bool RunningAsRoot() { return ::geteuid() == 0; }

// Makes `path` belong to the user that AsUnprivilegedUser runs as.
inline bool GiveToUnprivilegedUser(const std::string& path) {
    return !RunningAsRoot() || ::chown(path.c_str(), kNobodyUser, kNobodyGroup) == 0;
}

// What `work` returned, done as an unprivileged user; nothing when the user
// could not be switched.
inline std::optional<bool> AsUnprivilegedUser(const std::function<bool()>& work) {
    if (!RunningAsRoot()) return work();
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        constexpr int kCannotSwitch = 77;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobodyGroup, kNobodyGroup, kNobodyGroup) != 0 ||
            ::setresuid(kNobodyUser, kNobodyUser, kNobodyUser) != 0)
            ::_exit(kCannotSwitch);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 77)
        return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

}  // namespace zrk::test
