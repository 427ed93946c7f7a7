// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's password as the settings file holds it: never in clear,
// but as "pbkdf2-sha256$ITERATIONS$SALT$HASH" (salt and hash in base64),
// PBKDF2 with HMAC-SHA-256 over a random salt of its own.
#pragma once

#include <string>
#include <string_view>

namespace zrk {

// Rounds of PBKDF2 for a new password: slow enough that a stolen settings
// file does not give the password away quickly, quick enough for one login.
constexpr int kWebPasswordIterations = 60000;

// The stored form of `password`, with a new random salt.
std::string HashWebPassword(std::string_view password, int iterations = kWebPasswordIterations);
// Whether `password` is the one `stored` holds; false for a `stored` that
// is not of the form HashWebPassword writes.
bool CheckWebPassword(std::string_view password, std::string_view stored);

}  // namespace zrk
