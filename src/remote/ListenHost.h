// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt side of ListenAddress.h: the address a socket binds or sends to,
// and the warning said on stderr when other machines can reach a link.
#pragma once

#include <QHostAddress>

#include "remote/ListenAddress.h"

namespace zrk {

// "::" is QHostAddress::Any, IPv4 and IPv6 alike, as trackers on IPv4
// expect: Qt would bind QHostAddress::AnyIPv6 to IPv6 alone.
QHostAddress ToQHostAddress(const IpAddress& address);

// Says ReachableWarning(link, address) on stderr, when there is one.
void SayWhereReachable(NetworkLink link, const IpAddress& address);

}  // namespace zrk
