// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Privilege.h"

#include <dirent.h>
#include <linux/capability.h>
#include <sys/auxv.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace zrk {

// Tells whether the kernel marked this start as privileged, strips the environment and argv of
// entries that choose code to load, and lists threads that still hold CAP_SYS_RAWIO. The two
// removals work in place and affect only what is read afterwards, so they belong before the Qt
// application object is made.
bool StartedWithRaisedPrivilege() { return getauxval(AT_SECURE) != 0; }

const std::vector<const char*>& CodeLoadingVariables() {
    // The dynamic linker has read the LD_ names before main runs, so removing those matters for
    // the programs this process starts.
    static const std::vector<const char*> names = {
        "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_PLATFORMTHEME", "QT_QPA_GENERIC_PLUGINS",
        "QT_STYLE_OVERRIDE", "QT_IM_MODULE", "QT_IM_MODULES", "QT_XCB_GL_INTEGRATION",
        "QT_WAYLAND_SHELL_INTEGRATION", "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "QT_WAYLAND_DECORATION",
        "QT_QPA_EGLFS_INTEGRATION", "QT_OPENGL",
        "QML_IMPORT_PATH", "QML2_IMPORT_PATH", "QT_QUICK_CONTROLS_STYLE", "LIBGL_DRIVERS_PATH",
        "LIBGL_DRIVERS_DIR", "GBM_BACKENDS_PATH", "__EGL_VENDOR_LIBRARY_DIRS", "__EGL_VENDOR_LIBRARY_FILENAMES",
        "__EGL_EXTERNAL_PLATFORM_CONFIG_DIRS", "VK_ICD_FILENAMES", "VK_DRIVER_FILES", "VK_LAYER_PATH",
        "GTK_MODULES", "GTK_PATH", "GTK_IM_MODULE", "GIO_MODULE_DIR", "GIO_EXTRA_MODULES", "GST_PLUGIN_PATH",
        "GST_PLUGIN_SYSTEM_PATH", "GCONV_PATH",
        "LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT"};
    return names;
}

void ClearCodeLoadingEnvironment() {
    // unsetenv changes the shared environment, so no other thread may be reading it meanwhile.
    for (const char* name : CodeLoadingVariables()) unsetenv(name);
}

void RemovePluginArguments(int& argc, char** argv) {
    static const char* const withValue[] = {"-platformpluginpath", "--platformpluginpath", "-plugin", "--plugin",
                                            "-platformtheme", "--platformtheme"};
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        bool drop = false;
        for (const char* option : withValue) {
            const size_t length = std::strlen(option);
            if (std::strcmp(argv[i], option) == 0) {
                drop = true;
                // A separate value goes with its option: from "prog -plugin x -style y", "prog
                // -style y" is left and argc falls from 5 to 3. In the "=" form the value is part
                // of the same argument.
                if (i + 1 < argc) ++i;
            } else if (std::strncmp(argv[i], option, length) == 0 && argv[i][length] == '=') {
                drop = true;
            }
        }
        if (!drop) argv[kept++] = argv[i];
    }
    // Keeps argv[argc] null after the list has become shorter.
    for (int i = kept; i < argc; ++i) argv[i] = nullptr;
    argc = kept;
}

std::vector<std::string> ThreadsHoldingRawIo() {
    std::vector<std::string> holders;
    const std::unique_ptr<DIR, int (*)(DIR*)> tasks(opendir("/proc/self/task"), closedir);
    // Failure gives an entry too, so an empty result means that no holder was found.
    if (!tasks) return {"cannot read /proc/self/task"};
    const uint64_t bit = uint64_t{1} << CAP_SYS_RAWIO;
    while (const dirent* entry = readdir(tasks.get())) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        // A thread that ended since the folder was read has no file left.
        if (!status) continue;
        std::string line;
        while (std::getline(status, line)) {
            for (const char* set : {"CapInh:", "CapPrm:", "CapEff:", "CapAmb:"}) {
                if (line.rfind(set, 0) != 0) continue;
                // The masks are hexadecimal. CAP_SYS_RAWIO is number 17, so a CapEff value of
                // 0000000000020000 has the bit set and gives a line ending in "CapEff".
                const uint64_t value = std::strtoull(line.c_str() + std::strlen(set), nullptr, 16);
                if (value & bit)
                    holders.push_back(std::string("task ") + entry->d_name + ": " +
                                      std::string(set, std::strlen(set) - 1));
            }
        }
    }
    return holders;
}

}  // namespace zrk
