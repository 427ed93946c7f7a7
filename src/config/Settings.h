// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: one INI file with the sections General, User and
// Rotor1 to Rotor4, beside the program or, for an installed program, in the
// user's configuration folder (ResolveSettingsFile). Read once at start by
// LoadSettings; written by SaveSettings (the settings dialog's Save) and, for
// the own locator alone, by SaveOwnLocator (the New Locator dialog's "Make
// New Default"). Every write loads the file as it is now, changes its keys in
// memory and replaces the file in one step, so a failed write leaves the
// file exactly as it was; only a file that cannot be replaced (a hard link,
// a folder closed to the user) is written over in place (see
// WriteFileAtomically).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/LinkSettings.h"
#include "control/RotorTable.h"

namespace zrk {

// The settings file of the program file `programPath`: when the file name
// ends in a dot and three characters (ZERODIDA.EXE), those three characters
// become "Ini" (ZERODIDA.Ini); any other name gets ".Ini" appended (zerodida
// becomes zerodida.Ini, beside it in the same directory).
std::string SettingsFileName(const std::string& programPath);

// The folder below the user's configuration folder that holds the settings
// of an installed program, and the program's data folder in an installed
// tree (share/zrk-rotator beside the bin folder).
inline constexpr char kSettingsFolderName[] = "zrk-rotator";
inline constexpr char kInstalledDataFolder[] = "../share/zrk-rotator";

// What ResolveSettingsFile asks of the system; tests hand in their own.
struct SettingsPlaceChecks {
    // Whether a file or folder exists at `path`.
    std::function<bool(const std::string& path)> exists;
    // Whether the running user may create files in `folder`.
    std::function<bool(const std::string& folder)> writable;
    // The user's configuration folder (see UserConfigHome); empty when none
    // is known.
    std::string configHome;
};

// The checks on the running system: stat(2), access(2) with W_OK, and the
// configuration folder of the environment.
SettingsPlaceChecks SystemSettingsPlaceChecks();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, otherwise `home` + "/.config" when `home` is absolute, otherwise
// empty. Either argument may be null.
std::string UserConfigHome(const char* xdgConfigHome, const char* home);

// The settings file that the program file `programPath` reads and writes.
//  1. The file beside the program (SettingsFileName) when it exists.
//  2. Otherwise the same file when the program runs from a folder of its
//     own: one the user can write to and that is not the bin folder of an
//     installed tree (a folder with kInstalledDataFolder beside it, as
//     `cmake --install` and the package lay it out).
//  3. Otherwise, for an installed program or one in a folder the user cannot
//     write to (/usr/bin), the user's own file
//     <configHome>/zrk-rotator/<name of the file beside the program>, e.g.
//     ~/.config/zrk-rotator/zerodida.Ini; each user has their own.
// Without a known configuration folder it stays the file beside the program.
std::string ResolveSettingsFile(const std::string& programPath, const SettingsPlaceChecks& checks);
std::string ResolveSettingsFile(const std::string& programPath);

// Creates the folder that is to hold `file`, and any missing folder above
// it, with permissions 0700; true when the folder is there afterwards.
bool MakeSettingsFolder(const std::string& file);

// The outcome of reading the settings file; `message` says which file was
// not read and why, for the operator.
struct SettingsReadResult {
    bool ok = true;
    std::string message;
};

// Reads `file` into the table and the links' settings: the controller-wide
// settings (the links' and the web page's password among them), the own
// locator and, when both are set as decimal degrees, the own Latitude and
// Longitude, InitBytes, every slot's masks, Name and Enabled, and the further
// settings of the slots that are enabled; then rebuilds the calibration
// tables. A
// missing file, a missing key or a value that does not parse gives the key's
// default without any message. A file that is there but cannot be read
// (no permission, not a regular file, larger than IniFile::kMaxFileBytes)
// gives every key its default too, and the result says so. A slot left
// disabled keeps the values it held before.
SettingsReadResult LoadSettings(RotorTable& table, LinkSettings& links, const std::string& file);

// The outcome of a write to the settings file; `message` is the text to show
// when it failed, `reason` what went wrong, for the program's log.
struct SettingsWriteResult {
    bool ok = true;
    std::string message;
    std::string reason;
};

// Writes the controller-wide settings (the links' among them), every slot's
// Name and, for enabled slots, their further settings and calibration tables
// (Input0 to Input255). Keys the program does not write, comments and blank
// lines stay as they are. Neither the own locator, nor the web page's
// password, nor the four bit keys of a slot are written.
SettingsWriteResult SaveSettings(const RotorTable& table, const LinkSettings& links, const std::string& file);

// Writes the calibration of `slot` (1 to 4) and nothing else: its
// CenterInput, MinInput, MaxInput and CalibrationPoints as SaveSettings
// writes them, and its table (Input0 to Input255).
SettingsWriteResult SaveCalibration(const RotorTable& table, int slot, const std::string& file);

// Writes `locator` as the own locator (User / Locator) and nothing else.
SettingsWriteResult SaveOwnLocator(const std::string& locator, const std::string& file);

// Writes `hash` (WebPassword.h) as the web page's password (General /
// WebPassword) and nothing else.
SettingsWriteResult SaveWebPassword(const std::string& hash, const std::string& file);

// The init bytes of an init string: items separated by commas, each a typed
// number whose low 8 bits give one byte, at most 255 bytes. An item that is
// not a number (letters, an empty item, a blank after the number) is skipped
// and the items after it still count.
std::vector<uint8_t> ParseInitString(const std::string& init);

}  // namespace zrk
