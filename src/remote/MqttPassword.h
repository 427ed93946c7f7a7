// SPDX-License-Identifier: GPL-3.0-or-later
// The station bus's password for the broker. The broker must be given it
// as it is, so it cannot be kept hashed as the web page's is: it lies in a
// file of its own beside the settings file, readable and writable by the
// user alone, and is set by `zerodida --set-mqtt-password`. It is never
// shown, logged or written anywhere else.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zrk {

// The longest password taken, in bytes.
constexpr std::size_t kMaxMqttPasswordBytes = 1024;

// The password file that belongs to a settings file: "mqtt-password" in
// the settings file's folder.
std::string MqttPasswordFile(const std::string& settingsFile);

// Writes `password` to `file` with mode 0600 (a new file put in place of
// the old one, so that it is never readable by others, not even for a
// moment); false, with the reason in `error`, when it cannot.
bool SaveMqttPassword(std::string_view password, const std::string& file, std::string* error);

// What the password file holds.
struct MqttPasswordRead {
    // The password; none when the file does not exist (or on a problem).
    std::optional<std::string> password;
    // Why the file is not used, naming it (it can be read by others, is
    // not a plain file, cannot be read, or is too long); empty when fine.
    std::string problem;
};
MqttPasswordRead LoadMqttPassword(const std::string& file);

}  // namespace zrk
