// SPDX-License-Identifier: GPL-3.0-or-later
// A locale whose decimal separator is a comma, for tests that must not be
// fooled by the C locale: an installed one, or one built with localedef into
// the test's temporary folder (LOCPATH points there afterwards).
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zrk::test {

// Returns the locale's name, or an empty text when none can be had. The
// process's own locale is left as it was.
inline std::string CommaLocaleName() {
    static const std::string name = [] {
        const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
        auto usable = [&](const char* candidate) {
            const bool ok = std::setlocale(LC_NUMERIC, candidate) != nullptr;
            std::setlocale(LC_NUMERIC, saved.c_str());
            return ok;
        };
        for (const char* candidate : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if (usable(candidate)) return std::string(candidate);
        const std::string dir = ::testing::TempDir() + "zrk-comma-locale";
        std::filesystem::create_directories(dir);
        const std::string command = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1) return std::string();
        setenv("LOCPATH", dir.c_str(), 1);
        return usable("de_DE.UTF-8") ? std::string("de_DE.UTF-8") : std::string();
    }();
    return name;
}

}  // namespace zrk::test
