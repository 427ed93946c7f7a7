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
#include <vector>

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

// What `work` returned, done in a child process that has become the user
// `uid` with the group `gid` and the supplementary `groups`; nothing when
// the child could not switch (the test runs as root only then).
inline std::optional<std::string> AsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                         const std::function<std::string()>& work) {
    int pipeEnds[2];
    if (!RunningAsRoot() || ::pipe(pipeEnds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(77);
        const std::string said = work();
        for (size_t at = 0; at < said.size();) {
            const ssize_t n = ::write(pipeEnds[1], said.data() + at, said.size() - at);
            if (n <= 0) ::_exit(1);
            at += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string said;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return said;
}

}  // namespace zrk::test
