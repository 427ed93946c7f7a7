// SPDX-License-Identifier: GPL-3.0-or-later
// Maidenhead locators and call signs as the program handles them: the
// six-character locator test, the library key of a call sign, and the
// great-circle bearing between two locators.
#pragma once

#include <string>
#include <string_view>

namespace zrk {

// 0 when the text, upper-cased, is a six-character locator: field letters
// "A" to "R", square digits, subsquare letters "A" to "X". Otherwise -1 for a
// text that is not six characters long, or the position (1 to 6) of the
// first character outside its class.
int CheckLocator(std::string_view text);

// The seven-character key under which the call-sign library files a call:
// the byte 250 read as a blank, prefixes of up to three characters and
// suffixes after four or more characters removed at each "/", cut to seven
// characters and blank-filled to seven. Letter case is left as it is.
std::string NormalizeCall(std::string_view text);

// Great-circle bearing in whole degrees (0 to 359) from the centre of the own
// locator's subsquare to the centre of the target's. Both texts should be
// valid locators; a shorter text is read as if filled up with "A" and "0".
int LocatorBearing(std::string_view target, std::string_view own);

// The long-path bearing of a short-path bearing, whole degrees: the
// opposite direction, short-path + 180 mod 360.
int LongPathBearing(int shortPathBearing);

}  // namespace zrk
