// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop bus (the D-Bus session bus) as the channel between the program
// and its peers: the names of the contract every service follows, and the
// start-up claim of the program's own service name. docs/desktop-bus.md
// describes the contract for the authors of peer programs.
#pragma once

#include <QString>

namespace zrk::bus {

// Every service S is the bus name "org.zrkrotator.S".
inline constexpr char kServicePrefix[] = "org.zrkrotator.";
// Each service exports this object with the interface below.
inline constexpr char kObjectPath[] = "/";
inline constexpr char kDdeInterface[] = "org.zrkrotator.Dde";
// The answer to a topic or item the service does not serve.
inline constexpr char kNotProcessedError[] = "org.zrkrotator.Dde.Error.NotProcessed";
// The program's own second interface on the same object: Activate().
inline constexpr char kInstanceInterface[] = "org.zrkrotator.Instance";

// "org.zrkrotator." followed by the name, with every character that a bus
// name may not hold replaced by "_".
QString ServiceName(const QString& name);

// The program's own service: named after its executable file, without
// directory and extension ("org.zrkrotator.zerodida").
QString OwnServiceName();

// Topic and item names compare without regard to case.
bool SameName(const QString& a, const QString& b);

// Whether the session bus can be reached. The first time it cannot, says so
// once on standard error (remote control and the PCIO link are then
// unavailable for the run).
bool SessionBusAvailable();

enum class NameClaim {
    Registered,   // the name is ours for the run
    Taken,        // another program holds it: another copy is running
    Unavailable,  // no session bus, or the bus refused the name
};

// Claims a service name on the session bus, without waiting in the queue
// for it. The first start-up step: it needs no settings.
NameClaim ClaimServiceName(const QString& serviceName);

// From a second copy that found the name taken: asks the running copy to
// bring its window to the front (org.zrkrotator.Instance.Activate). Returns
// whether it answered in time.
bool ActivateRunningCopy(const QString& serviceName, int timeoutMs = 2000);

}  // namespace zrk::bus
