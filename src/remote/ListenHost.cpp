// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ListenHost.h"

#include <cstdio>
#include <string>

#include <QString>

namespace zrk {

QHostAddress ToQHostAddress(const IpAddress& address) {
    switch (address.family) {
    case IpAddress::Family::V4: {
        quint32 v4 = 0;
        for (size_t i = 0; i < 4; ++i) v4 = v4 << 8 | address.bytes[i];
        return QHostAddress(v4);
    }
    case IpAddress::Family::V6: {
        QHostAddress host(address.bytes.data());
        host.setScopeId(QString::fromStdString(address.scope));
        return host;
    }
    case IpAddress::Family::Every: return QHostAddress(QHostAddress::Any);
    }
    return {};
}

void SayWhereReachable(NetworkLink link, const IpAddress& address) {
    const std::string warning = ReachableWarning(link, address);
    if (!warning.empty()) std::fprintf(stderr, "zerodida: %s\n", warning.c_str());
}

}  // namespace zrk
