// SPDX-License-Identifier: GPL-3.0-or-later
// The compass view scaled to a size other than its bitmap's (this binary's
// screen is not at the design density).
#include "ui/CompassRepaint.h"

namespace zrk {
namespace {

// Scaled to a view smaller than the bitmap, a new line is painted again
// with the filter's reach around it.
TEST(CompassRepaint, ScaledLinesPaintWhatTheyChange) {
    CompassImage compass;
    test::ExpectLinesPaintWhatTheyChange(compass, QSize(138, 138));
}

}  // namespace
}  // namespace zrk
