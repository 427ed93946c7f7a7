// The settings file: one INI file beside the program with the sections
// General, User and Rotor1 to Rotor4. Read once at start by LoadSettings;
// written by SaveSettings (the settings dialog's Save) and, for the own
// locator alone, by SaveOwnLocator (the New Locator dialog's "Make New
// Default"). Every write loads the file as it is now, changes its keys in
// memory and replaces the file in one step, so a failed write leaves the
// file exactly as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/RotorTable.h"

namespace zrk {

// The settings file of the program file `programPath`: when the file name
// ends in a dot and three characters (ZERODIDA.EXE), those three characters
// become "Ini" (ZERODIDA.Ini); any other name gets ".Ini" appended (zerodida
// becomes zerodida.Ini, beside it in the same directory).
std::string SettingsFileName(const std::string& programPath);

// Reads `file` into the table: the controller-wide settings, the own locator,
// InitBytes, every slot's masks, Name and Enabled, and the further settings
// of the slots that are enabled; then rebuilds the calibration tables. A
// missing or unreadable file, a missing key or a value that does not parse
// gives the key's default without any message. A slot left disabled keeps
// the values it held before.
void LoadSettings(RotorTable& table, const std::string& file);

// The outcome of a write to the settings file; `message` is the text to show
// when it failed.
struct SettingsWriteResult {
    bool ok = true;
    std::string message;
};

// Writes the controller-wide settings, every slot's Name and, for enabled
// slots, their further settings and calibration tables (Input0 to Input255).
// Keys the program does not write, comments and blank lines stay as they are.
// Neither the own locator nor the four bit keys of a slot are written.
SettingsWriteResult SaveSettings(const RotorTable& table, const std::string& file);

// Writes `locator` as the own locator (User / Locator) and nothing else.
SettingsWriteResult SaveOwnLocator(const std::string& locator, const std::string& file);

// The init bytes of an init string: items separated by commas, each a typed
// number whose low 8 bits give one byte, at most 255 bytes. An item that is
// not a number (letters, an empty item, a blank after the number) is skipped
// and the items after it still count.
std::vector<uint8_t> ParseInitString(const std::string& init);

}  // namespace zrk
