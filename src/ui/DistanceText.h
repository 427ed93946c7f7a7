// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace zrk {

// A distance as the window and the map show it: "635 km", with the miles
// beside it ("635 km (395 mi)") when `miles` is set.
QString DistanceText(double km, bool miles);
// Whether the operator's locale measures in miles.
bool LocaleUsesMiles();

}  // namespace zrk
