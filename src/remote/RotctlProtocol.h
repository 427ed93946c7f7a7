// SPDX-License-Identifier: GPL-3.0-or-later
// The line protocol of Hamlib's rotctld, served for one rotor slot. Trackers
// and loggers (Gpredict, CQRLOG, QLog, Hamlib's rotctl) send one command a
// line and read one reply; every move goes through the steering facade
// (control/Steering.h), so a network
// client can do what the L / STOP / R buttons and the entry box can, and no
// more. Plain C++ without any socket: the network server feeds it the bytes
// of one connection and sends back what it returns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "control/RotorTable.h"
#include "remote/LineSession.h"

namespace zrk {

// Hamlib's status codes as they appear in "RPRT n" replies.
enum RotctlStatus : int {
    kRotctlOk = 0,
    kRotctlInvalidArgument = -1,  // malformed or out of range
    kRotctlIoError = -6,          // what rotctld answers to raw bytes for its rotator
    kRotctlRejected = -9,         // slot locked, the program is closing, a setting that is read-only
    kRotctlNotAvailable = -11,    // slot disabled, command or function not offered
};

// The travel of a slot as a Hamlib client wants it described, in degrees.
struct RotctlLimits {
    double minAzimuth = 0;
    double maxAzimuth = 0;
    double minElevation = 0;
    double maxElevation = 0;
    int elevationSlot = 0;  // slot that carries the elevation, 0 for none
};

// 0 to the range for a South-centred slot; minus to plus half the range for a
// North-centred one, whose stops are in the south; the elevation slot's 0 to
// its range (0 to 0 without one).
RotctlLimits RotctlSlotLimits(const RotorTable& table, int slot);

// Hamlib's status flags (rot_status_t) of an antenna whose azimuth
// `azimuthSlot` turns and whose elevation `elevationSlot` turns (either 0
// for none), in the order of their bits: its turns (MOVING, MOVING_AZ,
// MOVING_LEFT, ...), and LIMIT_UP, LIMIT_DOWN, LIMIT_LEFT, LIMIT_RIGHT for an
// axis at that end of its travel, standing there or stalled against it
// (TravelOf in control/Steering.h).
std::vector<std::string_view> RotctlStatusFlags(const RotorTable& table, int azimuthSlot, int elevationSlot);

// The speed level (\set_level SPEED) a client has before it sets one: the
// card's motors run at their one speed, which Hamlib's scale calls 100.
constexpr int kRotctlFullSpeed = 100;
// The longest \pause taken, in seconds.
constexpr int kRotctlLongestPause = 3600;

// What a client connection has set that outlasts its line: the speed level
// it set (which the card, with its one speed, does not follow), and a
// \pause it asked for, which the session carries out before the next line.
struct RotctlClient {
    int speedLevel = kRotctlFullSpeed;
    int pauseSeconds = 0;
};

// Runs one command line (without its line end) for `slot` and appends the
// reply to `reply`. Returns false when the client asked to end the connection
// (q or Q); nothing is appended then. Empty and comment lines get no reply.
// `client` holds what the connection has set; without one, a line runs as
// on a connection of its own.
bool RotctlExecuteLine(RotorTable& table, int slot, std::string_view line, std::string& reply,
                       RotctlClient* client = nullptr);

// Longest line a client may send, without its line end; a longer one ends
// the connection.
constexpr size_t kRotctlMaxLineBytes = 1024;

// The line session of one client connection served for `slot`: each line
// run by RotctlExecuteLine in turn; q, Q and a line over kRotctlMaxLineBytes
// end the connection, and \pause holds the session (LineSession::Pause)
// with its own "RPRT 0" until the pause is over.
LineSession RotctlSession(RotorTable& table, int slot);

}  // namespace zrk
