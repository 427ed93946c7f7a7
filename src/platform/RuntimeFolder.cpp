// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zrk {

// Chooses XDG_RUNTIME_DIR when it is an absolute path to an existing folder, and otherwise a
// per-user folder below TMPDIR or /tmp. The fallback gets the same checks whether mkdir has just
// made it or found it there: a real folder, owned by uid, with mode exactly 0700.
std::optional<std::string> PrivateFolderIn(const std::string& temporaryFolder, unsigned uid, std::string& problem) {
    const std::string folder = temporaryFolder + "/zerodida-" + std::to_string(uid);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = "cannot make the runtime folder " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link is refused even when it leads to a
    // fitting folder.
    if (lstat(folder.c_str(), &st) != 0) {
        problem = "cannot read the runtime folder " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string fault;
    if (!S_ISDIR(st.st_mode))
        fault = "is not a folder";
    else if (st.st_uid != uid)
        fault = "belongs to user id " + std::to_string(st.st_uid);
    else if ((st.st_mode & 07777) != 0700) {
        // Four octal digits and the final null fit. The sticky and set-id bits count too, so 1700
        // is refused.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        fault = std::string("has mode ") + mode + ", not 0700";
    }
    if (!fault.empty()) {
        problem = "the runtime folder " + folder + " " + fault +
                  ", so the program cannot keep its lock there; remove it or set XDG_RUNTIME_DIR";
        return std::nullopt;
    }
    return folder;
}

std::optional<std::string> RuntimeFolder(std::string& problem) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // A relative value would depend on the working directory, so it is treated as unset.
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return std::string(runtime);
    const char* temporary = std::getenv("TMPDIR");
    const std::string base = temporary && temporary[0] == '/' ? temporary : "/tmp";
    return PrivateFolderIn(base, getuid(), problem);
}

}  // namespace zrk
