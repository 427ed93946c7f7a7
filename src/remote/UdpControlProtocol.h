// SPDX-License-Identifier: GPL-3.0-or-later
// The XML-over-UDP rotator protocol that many Windows loggers and SDR
// programs send (the "UDP control" of PstRotator), served for one rotor
// slot. One datagram holds one <PST> element with any of
//   <AZIMUTH>deg</AZIMUTH>    turn the slot
//   <ELEVATION>deg</ELEVATION> turn the elevation slot (NetworkElevationRotor)
//   <STOP>1</STOP>            stop both
//   <PARK>1</PARK>            stop, then turn both to their ParkAzimuth
//   AZ? / EL?                 ask for the heading: "AZ:123" / "EL:12"
// in the order given; other elements are read past. The questions may also
// come alone, without the <PST> around them. A datagram may be UTF-16
// (DatagramText in DatagramXml.h). Moves go through the
// steering facade (control/Steering.h) and are taken only while AcceptRemote is on, as the desktop
// bus macros are; stops and questions always are. Plain C++ without any
// socket: the link feeds it each datagram and sends back what it returns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "control/RotorTable.h"

namespace zrk {

// Carries out one datagram for `slot` and appends the answers it asks for
// (one datagram each, ending in a carriage return) to `answers`. Returns
// false, having changed nothing, when the datagram does not parse, is
// neither a <PST> element nor questions alone, or holds a number that is
// missing, negative or over 360.
bool UdpControlExecute(RotorTable& table, int slot, std::string_view datagram, std::vector<std::string>& answers);

}  // namespace zrk
