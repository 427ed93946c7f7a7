// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/N1mmRotorProtocol.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "control/MoveRules.h"
#include "control/RotorControl.h"
#include "control/Steering.h"
#include "platform/NumberGrammars.h"
#include "platform/Text.h"
#include "remote/DatagramXml.h"

namespace zrk {
namespace {

// 0 or 1, also written as false or true; nothing for anything else.
std::optional<bool> ParseFlag(std::string_view text) {
    const std::string_view word = Trim(text);
    if (EqualsNoCase(word, "true")) return true;
    if (EqualsNoCase(word, "false")) return false;
    // Compared by value, so the spelling of the number does not matter. Anything else, such as 2,
    // yields nothing, and Execute then rejects the whole datagram.
    const std::optional<double> value = ParseLooseNumber(word);
    if (!value || (*value != 0.0 && *value != 1.0)) return std::nullopt;
    return *value == 1.0;
}

// Of the bearing and its opposite, the one the slot reaches with the
// shorter turn of those its rules allow; the bearing itself when neither is.
uint16_t NearerEnd(const RotorTable& table, int slot, uint16_t bearing) {
    // The remainder keeps the result below 360: 270 gives 90, and 360 gives 180.
    const uint16_t opposite = static_cast<uint16_t>((bearing + 180) % 360);
    const RotorSlot& s = table.Slot(slot);
    // PlanMove is only asked for a plan here, nothing moves. The distance is in index steps from
    // SmoothInput, so it follows the path the slot would really take rather than the smaller angle
    // on the compass.
    auto distance = [&](uint16_t value) -> int {
        const MovePlan plan = PlanMove(table, slot, value);
        // Stands for unreachable, so that an end with a usable plan wins.
        if (plan.verdict == MoveVerdict::OutOfRange || plan.verdict == MoveVerdict::Disabled) return 1 << 20;
        return std::abs(plan.targetIndex - int{s.SmoothInput});
    };
    // The strict comparison keeps the bearing as sent on a tie, including when both ends are
    // unreachable.
    return distance(opposite) < distance(bearing) ? opposite : bearing;
}

}  // namespace

int N1mmSlotFor(const RotorTable& table, std::string_view rotorName) {
    const std::string_view wanted = Trim(rotorName);
    // Without this, an empty name would match an enabled slot whose own name is blank.
    if (wanted.empty()) return 0;
    for (int n = 1; n <= kSlotCount; ++n) {
        const RotorSlot& s = table.Slot(n);
        if (s.Enabled && EqualsNoCase(Trim(s.Name), wanted)) return n;
    }
    return 0;
}

bool N1mmRotorSession::Execute(std::string_view datagram) {
    const std::optional<XmlElement> root = ParseDatagramXml(datagram);
    if (!root || !EqualsNoCase(root->name, "N1MMRotor")) return false;

    if (const XmlElement* stop = root->Child("stop")) {
        const XmlElement* rotor = stop->Child("rotor");
        if (rotor == nullptr) rotor = root->Child("rotor");
        const int slot = rotor != nullptr ? N1mmSlotFor(table_, rotor->text) : 0;
        if (slot == 0) return false;
        Stop(table_, slot);
        return true;
    }

    const XmlElement* rotor = root->Child("rotor");
    const XmlElement* goazi = root->Child("goazi");
    if (rotor == nullptr || goazi == nullptr) return false;
    const int slot = N1mmSlotFor(table_, rotor->text);
    const std::optional<double> bearing = ParseLooseNumber(goazi->text);
    if (slot == 0 || !bearing || !AzimuthDegrees(*bearing)) return false;
    double offset = 0;
    // An empty offset is none: some loggers send <offset></offset>.
    if (const XmlElement* o = root->Child("offset"); o != nullptr && !Trim(o->text).empty()) {
        const std::optional<double> value = ParseLooseNumber(o->text);
        if (!value || !(std::abs(*value) <= 360.0)) return false;
        offset = *value;
    }
    bool bidirectional = false;
    if (const XmlElement* b = root->Child("bidirectional")) {
        const std::optional<bool> flag = ParseFlag(b->text);
        if (!flag) return false;
        bidirectional = *flag;
    }

    if (!table_.AcceptRemote) return true;
    // Brought back into 0 to 360 by a whole turn; without an offset the
    // bearing is taken as sent, 360 as 360.
    double rotorBearing = *bearing - offset;
    if (rotorBearing < 0.0) rotorBearing += 360.0;
    if (rotorBearing > 360.0) rotorBearing -= 360.0;
    uint16_t value = AzimuthDegrees(rotorBearing).value_or(0);
    if (bidirectional) value = NearerEnd(table_, slot, value);
    Steer(table_, slot, value);
    return true;
}

void N1mmRotorSession::DueReports(double nowSeconds, std::vector<std::string>& reports) {
    for (int n = 1; n <= kSlotCount; ++n) {
        const RotorSlot& s = table_.Slot(n);
        const size_t i = static_cast<size_t>(n - 1);
        // Right after start a slot has no heading yet: nothing to tell.
        if (!s.Enabled || !s.HasReading) {
            lastReport_[i].reset();
            continue;
        }
        const bool turning = Turning(s);
        // A turn shorter than the report period ends before a report
        // went out while it ran: its end is still told at once.
        if (turning) turnedSinceReport_[i] = true;
        const double period = turning ? kTurningReportSeconds : kRestReportSeconds;
        const bool due = !lastReport_[i] || nowSeconds - *lastReport_[i] >= period ||
                         nowSeconds < *lastReport_[i] || (turnedSinceReport_[i] && !turning);
        if (!due) continue;
        const int heading = ((HeadingOf(table_, n).value_or(0) % 360) + 360) % 360;
        std::string report(Trim(s.Name));
        report += " @ ";
        report += std::to_string(heading * 10);
        reports.push_back(std::move(report));
        lastReport_[i] = nowSeconds;
        turnedSinceReport_[i] = turning;
    }
}

}  // namespace zrk
