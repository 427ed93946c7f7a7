// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ControllerEmulation.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "control/MoveRules.h"
#include "control/RotorControl.h"
#include "control/Steering.h"

namespace zrk {
namespace {

// The highest azimuth a GS-232 takes (its 450 degree rotators); a slot's
// RotationRange then decides whether the move is made.
constexpr int kGs232MaxAzimuth = 450;
constexpr int kGs232MaxElevation = 180;
// Easycomm II counts azimuth 0 to 360 and elevation 0 to 180.
constexpr double kEasycommMaxAzimuth = 360.0;
constexpr double kEasycommMaxElevation = 180.0;

constexpr std::string_view kGs232Refused = "?>\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool SameLetters(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (Upper(text[i]) != upper[i]) return false;
    return true;
}

// One to three decimal digits, as a GS-232 reads a number.
std::optional<int> ThreeDigits(std::string_view text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A decimal number as trackers write it: optional sign, digits, a decimal
// point or comma and more digits; nothing else.
std::optional<double> Decimal(std::string_view text) {
    std::array<char, 32> buffer{};
    if (text.empty() || text.size() >= buffer.size()) return std::nullopt;
    size_t n = 0;
    bool digits = false;
    bool point = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c == '-' || c == '+') && i == 0) {
            if (c == '-') buffer[n++] = c;
            continue;
        }
        if ((c == '.' || c == ',') && !point) {
            point = true;
            c = '.';
        } else if (IsDigit(c)) {
            digits = true;
        } else {
            return std::nullopt;
        }
        buffer[n++] = c;
    }
    if (!digits) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(buffer.data(), buffer.data() + n, value, std::chars_format::fixed);
    if (ec != std::errc() || end != buffer.data() + n) return std::nullopt;
    return value;
}

void AppendNumber(std::string& out, int value, int width) {
    std::array<char, 16> text{};
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
    const size_t length = ec == std::errc() ? static_cast<size_t>(end - text.data()) : 0;
    for (size_t i = length; i < static_cast<size_t>(width); ++i) out.push_back('0');
    out.append(text.data(), length);
}

// --- The slots ------------------------------------------------------------

// The controller's two axes: the emulated slot and its elevation slot (0
// for none).
struct Axes {
    RotorTable& table;
    int azimuth;
    int elevation;

    Axes(RotorTable& t, int slot) : table(t), azimuth(slot), elevation(Valid(slot) ? ElevationPartner(t, slot) : 0) {}

    static bool Valid(int slot) { return slot >= 1 && slot <= kSlotCount; }
    bool Enabled() const { return Valid(azimuth) && table.Slot(azimuth).Enabled; }
};

// The heading of a slot, 0 to 359 (or as far as its range goes).
int Heading(RotorTable& table, int slot) {
    const int16_t heading = HeadingOf(table, slot).value_or(0);
    return heading < 0 ? 0 : heading;
}

int ElevationHeading(const Axes& axes) { return axes.elevation != 0 ? Heading(axes.table, axes.elevation) : 0; }

// An axis that a command leaves alone.
constexpr int kNoMove = -1;

// Turns the azimuth and the elevation to their values (a move value, or
// kNoMove), or neither: both are checked before either moves.
void MoveAxes(const Axes& axes, int azimuth, int elevation) {
    if (axes.elevation == 0) elevation = kNoMove;
    if (azimuth == kNoMove && elevation == kNoMove) return;
    if (azimuth == kNoMove) {
        Steer(axes.table, axes.elevation, static_cast<uint16_t>(elevation));
        return;
    }
    SteerPair(axes.table, axes.azimuth, static_cast<uint16_t>(azimuth), elevation == kNoMove ? 0 : axes.elevation,
              static_cast<uint16_t>(elevation));
}

void MoveAzimuth(const Axes& axes, uint16_t value) { MoveAxes(axes, value, kNoMove); }
void MoveElevation(const Axes& axes, uint16_t value) { MoveAxes(axes, kNoMove, value); }

// --- GS-232A and GS-232B --------------------------------------------------

// The position replies: "+0aaa" / "+0aaa+0eee" for the A, "AZ=aaa" /
// "AZ=aaa  EL=eee" for the B, each line ended with CR LF.
void AppendGs232Azimuth(std::string& out, bool modelB, int azimuth) {
    out += modelB ? "AZ=" : "+0";
    AppendNumber(out, azimuth, 3);
}
void AppendGs232Elevation(std::string& out, bool modelB, int elevation) {
    out += modelB ? "EL=" : "+0";
    AppendNumber(out, elevation, 3);
}

// Runs one GS-232 command; false when it is not one.
bool RunGs232(const Axes& axes, bool modelB, std::string_view command, std::string& reply) {
    if (command.empty()) return false;
    const char letter = Upper(command.front());
    const std::string_view rest = command.substr(1);
    if (!axes.Enabled()) return false;

    if (SameLetters(command, "C") || SameLetters(command, "C2")) {
        AppendGs232Azimuth(reply, modelB, Heading(axes.table, axes.azimuth));
        if (command.size() == 2) {
            reply += modelB ? "  " : "";
            AppendGs232Elevation(reply, modelB, ElevationHeading(axes));
        }
        reply += "\r\n";
        return true;
    }
    if (SameLetters(command, "B")) {
        AppendGs232Elevation(reply, modelB, ElevationHeading(axes));
        reply += "\r\n";
        return true;
    }
    if (letter == 'M') {
        const auto azimuth = ThreeDigits(rest);
        if (!azimuth || *azimuth > kGs232MaxAzimuth) return false;
        MoveAzimuth(axes, static_cast<uint16_t>(*azimuth));
        return true;
    }
    if (letter == 'W') {
        size_t blank = 0;
        while (blank < rest.size() && !IsBlank(rest[blank])) ++blank;
        const auto azimuth = ThreeDigits(rest.substr(0, blank));
        const auto elevation = ThreeDigits(Trimmed(rest.substr(blank)));
        if (!azimuth || !elevation || *azimuth > kGs232MaxAzimuth || *elevation > kGs232MaxElevation) return false;
        // Without an elevation rotor the elevation is read and left alone.
        MoveAxes(axes, *azimuth, *elevation);
        return true;
    }
    if (letter == 'X') {
        // The speed: the card's motors run at one speed.
        const auto speed = ThreeDigits(rest);
        return rest.size() == 1 && speed && *speed >= 1 && *speed <= 4;
    }
    if (!rest.empty()) return false;
    switch (letter) {
    case 'S':
        MoveAxes(axes, kMoveStop, kMoveStop);
        return true;
    case 'A':
        MoveAzimuth(axes, kMoveStop);
        return true;
    case 'E':
        MoveElevation(axes, kMoveStop);
        return true;
    case 'L':
        MoveAzimuth(axes, kMoveCcwEnd);
        return true;
    case 'R':
        MoveAzimuth(axes, kMoveCwEnd);
        return true;
    case 'U':
        MoveElevation(axes, kMoveCwEnd);
        return true;
    case 'D':
        MoveElevation(axes, kMoveCcwEnd);
        return true;
    default:
        return false;
    }
}

// --- Easycomm II ----------------------------------------------------------

// A target in whole degrees (nearest, halves to even) within 0 to `max`,
// or kNoMove. A negative value is refused, an azimuth too: Easycomm II
// counts from 0, and a sender that means "350" by "-10" is not told apart
// from one that is broken.
int EasycommTarget(std::string_view text, double max) {
    const auto degrees = Decimal(text);
    if (!degrees || !(*degrees >= 0.0 && *degrees <= max)) return kNoMove;
    return static_cast<int>(std::nearbyint(*degrees));
}

void AppendEasycommValue(std::string& out, std::string_view name, int degrees) {
    if (!out.empty()) out.push_back(' ');
    out += name;
    AppendNumber(out, degrees, 1);
    out += ".0";
}

void Park(const Axes& axes) {
    const int16_t park = axes.table.Slot(axes.azimuth).ParkAzimuth;
    if (park < 0) return;
    // The elevation rotor parks with it when it has a park position of its own.
    int elevationPark = kNoMove;
    if (axes.elevation != 0 && axes.table.Slot(axes.elevation).ParkAzimuth >= 0)
        elevationPark = axes.table.Slot(axes.elevation).ParkAzimuth;
    MoveAxes(axes, park, elevationPark);
}

void RunEasycomm(const Axes& axes, std::string_view line, std::string& reply) {
    // The targets of one line turn together, as one W of a GS-232 does.
    int azimuth = kNoMove;
    int elevation = kNoMove;
    bool targetBad = false;
    auto moveTargets = [&] {
        if (!targetBad && (azimuth != kNoMove || elevation != kNoMove)) MoveAxes(axes, azimuth, elevation);
        azimuth = kNoMove;
        elevation = kNoMove;
        targetBad = false;
    };
    std::string answers;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        const size_t start = at;
        while (at < line.size() && !IsBlank(line[at])) ++at;
        const std::string_view token = line.substr(start, at - start);
        if (token.size() < 2) continue;
        const std::string_view name = token.substr(0, 2);
        const std::string_view value = token.substr(2);
        if (SameLetters(name, "AZ") || SameLetters(name, "EL")) {
            const bool isAzimuth = SameLetters(name, "AZ");
            if (value.empty()) {
                if (isAzimuth) AppendEasycommValue(answers, "AZ", Heading(axes.table, axes.azimuth));
                else AppendEasycommValue(answers, "EL", ElevationHeading(axes));
                continue;
            }
            if (!isAzimuth && axes.elevation == 0) continue;  // read and left alone
            const auto target = EasycommTarget(value, isAzimuth ? kEasycommMaxAzimuth : kEasycommMaxElevation);
            if (target == kNoMove) targetBad = true;
            (isAzimuth ? azimuth : elevation) = target;
            continue;
        }
        moveTargets();
        if (SameLetters(token, "SA")) MoveAzimuth(axes, kMoveStop);
        else if (SameLetters(token, "SE")) MoveElevation(axes, kMoveStop);
        else if (SameLetters(token, "ML")) MoveAzimuth(axes, kMoveCcwEnd);
        else if (SameLetters(token, "MR")) MoveAzimuth(axes, kMoveCwEnd);
        else if (SameLetters(token, "MU")) MoveElevation(axes, kMoveCwEnd);
        else if (SameLetters(token, "MD")) MoveElevation(axes, kMoveCcwEnd);
        else if (SameLetters(token, "PARK")) Park(axes);
    }
    moveTargets();
    if (!answers.empty()) {
        reply += answers;
        reply += '\n';
    }
}

}  // namespace

std::string_view EmulatedControllerWord(EmulatedController controller) {
    switch (controller) {
    case EmulatedController::Gs232a:
        return "gs232a";
    case EmulatedController::Gs232b:
        return "gs232b";
    case EmulatedController::Easycomm2:
        return "easycomm2";
    case EmulatedController::Off:
        break;
    }
    return "off";
}

void ControllerExecuteLine(RotorTable& table, EmulatedController controller, int slot, std::string_view line,
                           std::string& reply) {
    const std::string_view command = Trimmed(line);
    if (command.empty()) return;
    const Axes axes(table, slot);
    switch (controller) {
    case EmulatedController::Gs232a:
    case EmulatedController::Gs232b:
        if (!RunGs232(axes, controller == EmulatedController::Gs232b, command, reply)) reply += kGs232Refused;
        return;
    case EmulatedController::Easycomm2:
        if (axes.Enabled()) RunEasycomm(axes, command, reply);
        return;
    case EmulatedController::Off:
        return;
    }
}

void ControllerSession::Feed(std::string_view bytes, std::string& reply) {
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r') continue;
        const std::string_view piece = bytes.substr(start, i - start);
        start = i + 1;
        if (!overLong_ && partial_.size() + piece.size() <= kMaxLineBytes) {
            if (partial_.empty()) {
                ControllerExecuteLine(table_, controller_, slot_, piece, reply);
            } else {
                partial_.append(piece);
                ControllerExecuteLine(table_, controller_, slot_, partial_, reply);
            }
        } else {
            overLong_ = true;
        }
        EndLine(reply);
    }
    const std::string_view rest = bytes.substr(start);
    if (overLong_ || partial_.size() + rest.size() > kMaxLineBytes) {
        overLong_ = true;
        partial_.clear();
    } else {
        partial_.append(rest);
    }
}

void ControllerSession::EndLine(std::string& reply) {
    if (overLong_ && controller_ != EmulatedController::Easycomm2) reply += kGs232Refused;
    overLong_ = false;
    partial_.clear();
}

}  // namespace zrk
