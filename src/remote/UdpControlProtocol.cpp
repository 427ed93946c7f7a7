// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/UdpControlProtocol.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "control/MoveRules.h"
#include "control/RotorControl.h"
#include "control/Steering.h"
#include "platform/NumberGrammars.h"
#include "platform/Text.h"
#include "remote/DatagramXml.h"

namespace zrk {
namespace {

struct TurnAzimuth {
    uint16_t degrees;
};
struct TurnElevation {
    uint16_t degrees;
};
struct StopBoth {};
struct Park {};
struct AskAzimuth {};
struct AskElevation {};
using Action = std::variant<TurnAzimuth, TurnElevation, StopBoth, Park, AskAzimuth, AskElevation>;

// The questions in `text`, each asked once however often it stands there:
// the answer goes to an address that a sender off loopback can forge, and
// must not be worth more to it than what it sent.
void AddQuestions(std::string_view text, std::vector<Action>& actions) {
    const std::string question = UpperCase(text);
    bool azimuthAsked = false, elevationAsked = false;
    for (size_t at = question.find('?'); at != std::string::npos; at = question.find('?', at + 1)) {
        if (at < 2) continue;
        const std::string_view asked = std::string_view(question).substr(at - 2, 2);
        if (asked == "AZ" && !std::exchange(azimuthAsked, true)) actions.emplace_back(AskAzimuth{});
        if (asked == "EL" && !std::exchange(elevationAsked, true)) actions.emplace_back(AskElevation{});
    }
}

// A datagram of questions alone, without the <PST> around them ("AZ?",
// "AZ? EL?"): nothing but AZ? and EL?, in either case, blanks and line ends
// between them. Nothing for any other datagram.
std::optional<std::vector<Action>> BareQuestions(std::string_view datagram) {
    if (datagram.size() > kMaxDatagramBytes) return std::nullopt;
    const std::optional<std::string> text = DatagramText(datagram);
    if (!text) return std::nullopt;
    static constexpr std::string_view kBetween = " \t\r\n";
    std::string_view rest = Trim(TrimEnd(*text, std::string_view("\0", 1)), kBetween);
    if (rest.empty()) return std::nullopt;
    while (!rest.empty()) {
        const std::string_view asked = rest.substr(0, 3);
        if (!EqualsNoCase(asked, "AZ?") && !EqualsNoCase(asked, "EL?")) return std::nullopt;
        rest = Trim(rest.substr(3), kBetween);
    }
    std::vector<Action> actions;
    AddQuestions(*text, actions);
    return actions;
}

// Every action of the datagram, or nothing when one of them is malformed.
std::optional<std::vector<Action>> Actions(const XmlElement& root) {
    std::vector<Action> actions;
    for (const XmlElement& e : root.children) {
        const bool azimuth = EqualsNoCase(e.name, "AZIMUTH");
        const bool elevation = EqualsNoCase(e.name, "ELEVATION");
        if (azimuth || elevation) {
            const std::optional<double> value = ParseLooseNumber(e.text);
            if (!value) return std::nullopt;
            const std::optional<uint16_t> degrees = AzimuthDegrees(*value);
            if (!degrees) return std::nullopt;
            if (azimuth) {
                actions.emplace_back(TurnAzimuth{*degrees});
            } else {
                actions.emplace_back(TurnElevation{*degrees});
            }
        } else if (EqualsNoCase(e.name, "STOP")) {
            actions.emplace_back(StopBoth{});
        } else if (EqualsNoCase(e.name, "PARK")) {
            actions.emplace_back(Park{});
        }
    }
    // The questions stand in the root's own text, "AZ?" and "EL?".
    AddQuestions(root.text, actions);
    return actions;
}

void Turn(RotorTable& table, int slot, uint16_t value) {
    if (slot == 0 || !table.AcceptRemote) return;
    Steer(table, slot, value);
}

void StopSlot(RotorTable& table, int slot) {
    if (slot != 0) Stop(table, slot);
}

void Answer(RotorTable& table, int slot, std::string_view label, bool compass, std::vector<std::string>& answers) {
    if (slot != 0 && !table.Slot(slot).Enabled) return;
    int value = slot != 0 ? HeadingOf(table, slot).value_or(0) : 0;
    if (compass) value = ((value % 360) + 360) % 360;
    std::string answer(label);
    answer += std::to_string(value);
    answer.push_back('\r');
    answers.push_back(std::move(answer));
}

}  // namespace

bool UdpControlExecute(RotorTable& table, int slot, std::string_view datagram, std::vector<std::string>& answers) {
    if (slot < 1 || slot > kSlotCount) return false;
    std::optional<std::vector<Action>> actions = BareQuestions(datagram);
    if (!actions) {
        const std::optional<XmlElement> root = ParseDatagramXml(datagram);
        if (!root || !EqualsNoCase(root->name, "PST")) return false;
        actions = Actions(*root);
    }
    if (!actions) return false;

    // Without an elevation rotor the elevation is left alone (0 is asked
    // for then): trackers send it to azimuth-only rotators too.
    const int elevationSlot = ElevationPartner(table, slot);
    for (const Action& action : *actions) {
        if (const auto* a = std::get_if<TurnAzimuth>(&action)) {
            Turn(table, slot, a->degrees);
        } else if (const auto* e = std::get_if<TurnElevation>(&action)) {
            Turn(table, elevationSlot, e->degrees);
        } else if (std::holds_alternative<StopBoth>(action)) {
            StopSlot(table, slot);
            StopSlot(table, elevationSlot);
        } else if (std::holds_alternative<Park>(action)) {
            // A move replaces the turn under way; a slot without a park
            // position only stops.
            for (const int s : {slot, elevationSlot}) {
                if (s == 0) continue;
                if (table.Slot(s).ParkAzimuth >= 0) {
                    Turn(table, s, static_cast<uint16_t>(table.Slot(s).ParkAzimuth));
                } else {
                    StopSlot(table, s);
                }
            }
        } else if (std::holds_alternative<AskAzimuth>(action)) {
            Answer(table, slot, "AZ:", true, answers);
        } else {
            Answer(table, elevationSlot, "EL:", false, answers);
        }
    }
    return true;
}

}  // namespace zrk
