// SPDX-License-Identifier: GPL-3.0-or-later
// The folder of the running user's lock files and sockets: $XDG_RUNTIME_DIR,
// or, where the session has none, <temporary folder>/zerodida-<uid>. The
// latter lies in a folder every user can write to, so it is used only when
// it is a real folder of the running user that nobody else can enter; the
// program makes it so when it is missing.
#pragma once

#include <optional>
#include <string>

namespace zrk {

// The folder, or nothing with the reason in `problem`.
std::optional<std::string> RuntimeFolder(std::string& problem);

// The fallback folder itself, given the temporary folder and the user.
std::optional<std::string> PrivateFolderIn(const std::string& temporaryFolder, unsigned uid, std::string& problem);

}  // namespace zrk
