// SPDX-License-Identifier: GPL-3.0-or-later
// The program file may carry CAP_SYS_RAWIO for the parallel card. The start
// takes the card's ports and gives the capability up while the process has
// one thread and has loaded nothing but its own libraries; these helpers
// make sure nothing of the caller's choice runs before that and that no
// thread keeps the capability.
#pragma once

#include <string>
#include <vector>

namespace zrk {

// The process was started with more privilege than its caller had (file
// capabilities, set-user-id): the kernel's AT_SECURE.
bool StartedWithRaisedPrivilege();

// Removes the environment variables through which Qt, the graphics and
// desktop libraries load code or choose plugins from a caller's folder.
void ClearCodeLoadingEnvironment();

// The environment variables ClearCodeLoadingEnvironment removes.
const std::vector<const char*>& CodeLoadingVariables();

// Removes Qt's command-line options that load plugins (-platformpluginpath,
// -plugin, -platformtheme, each with its value) from argv.
void RemovePluginArguments(int& argc, char** argv);

// The threads of this process that still hold CAP_SYS_RAWIO in their
// permitted, effective, inheritable or ambient set, one line each
// ("task 1234: CapEff"); a line saying so when they cannot be read.
std::vector<std::string> ThreadsHoldingRawIo();

}  // namespace zrk
