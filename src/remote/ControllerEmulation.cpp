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
#include "platform/NumberGrammars.h"
#include "platform/Text.h"
#include "Version.h"

namespace zrk {
namespace {

// The highest azimuth a GS-232 takes (its 450 degree rotators); a slot's
// RotationRange then decides whether the move is made.
constexpr int kGs232MaxAzimuth = 450;
constexpr int kGs232MaxElevation = 180;
// Easycomm counts azimuth 0 to 360 and elevation 0 to 180.
constexpr double kEasycommMaxAzimuth = 360.0;
constexpr double kEasycommMaxElevation = 180.0;

constexpr std::string_view kGs232Refused = "?>\r\n";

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

// What may follow a GS-232 command's letters, with nothing after it.
enum class Gs232Arguments {
    None,
    Azimuth,           // aaa: one to three digits, 0 to 450
    AzimuthElevation,  // aaa eee: blanks between, 0 to 450 and 0 to 180
    Speed,             // one digit, 1 to 4
};

// The numbers a command line carries, in the order its arguments name them.
using Gs232Values = std::array<int, 2>;

std::optional<Gs232Values> ReadGs232Arguments(Gs232Arguments grammar, std::string_view text) {
    switch (grammar) {
    case Gs232Arguments::None:
        if (!text.empty()) return std::nullopt;
        return Gs232Values{};
    case Gs232Arguments::Azimuth: {
        const auto azimuth = ParseGs232Digits(text);
        if (!azimuth || *azimuth > kGs232MaxAzimuth) return std::nullopt;
        return Gs232Values{*azimuth, 0};
    }
    case Gs232Arguments::AzimuthElevation: {
        size_t blank = 0;
        while (blank < text.size() && !IsSpaceOrTab(text[blank])) ++blank;
        const auto azimuth = ParseGs232Digits(text.substr(0, blank));
        const auto elevation = ParseGs232Digits(Trim(text.substr(blank), kSpaceAndTab));
        if (!azimuth || !elevation || *azimuth > kGs232MaxAzimuth || *elevation > kGs232MaxElevation)
            return std::nullopt;
        return Gs232Values{*azimuth, *elevation};
    }
    case Gs232Arguments::Speed: {
        const auto speed = text.size() == 1 ? ParseGs232Digits(text) : std::nullopt;
        if (!speed || *speed < 1 || *speed > 4) return std::nullopt;
        return Gs232Values{*speed, 0};
    }
    }
    return std::nullopt;
}

struct Gs232Call {
    const Axes& axes;
    bool modelB;
    Gs232Values values;
};

using Gs232Handler = void (*)(const Gs232Call&, std::string& reply);

// One row per command: its letters (upper or lower case alike), what
// follows them, and what it does.
struct Gs232Row {
    std::string_view letters;
    Gs232Arguments arguments;
    Gs232Handler handler;
};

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

void AnswerAzimuth(const Gs232Call& c, std::string& reply) {
    AppendGs232Azimuth(reply, c.modelB, Heading(c.axes.table, c.axes.azimuth));
    reply += "\r\n";
}

void AnswerBoth(const Gs232Call& c, std::string& reply) {
    AppendGs232Azimuth(reply, c.modelB, Heading(c.axes.table, c.axes.azimuth));
    reply += c.modelB ? "  " : "";
    AppendGs232Elevation(reply, c.modelB, ElevationHeading(c.axes));
    reply += "\r\n";
}

void AnswerElevation(const Gs232Call& c, std::string& reply) {
    AppendGs232Elevation(reply, c.modelB, ElevationHeading(c.axes));
    reply += "\r\n";
}

void TurnAzimuthTo(const Gs232Call& c, std::string&) { MoveAzimuth(c.axes, static_cast<uint16_t>(c.values[0])); }
// Without an elevation rotor the elevation is read and left alone.
void TurnBothTo(const Gs232Call& c, std::string&) { MoveAxes(c.axes, c.values[0], c.values[1]); }
// The speed: the card's motors run at one speed.
void SetSpeed(const Gs232Call&, std::string&) {}
void StopBoth(const Gs232Call& c, std::string&) { MoveAxes(c.axes, kMoveStop, kMoveStop); }
void StopAzimuth(const Gs232Call& c, std::string&) { MoveAzimuth(c.axes, kMoveStop); }
void StopElevation(const Gs232Call& c, std::string&) { MoveElevation(c.axes, kMoveStop); }
void TurnLeft(const Gs232Call& c, std::string&) { MoveAzimuth(c.axes, kMoveCcwEnd); }
void TurnRight(const Gs232Call& c, std::string&) { MoveAzimuth(c.axes, kMoveCwEnd); }
void TurnUp(const Gs232Call& c, std::string&) { MoveElevation(c.axes, kMoveCwEnd); }
void TurnDown(const Gs232Call& c, std::string&) { MoveElevation(c.axes, kMoveCcwEnd); }

constexpr Gs232Row kGs232Commands[] = {
    {"C", Gs232Arguments::None, AnswerAzimuth},
    {"C2", Gs232Arguments::None, AnswerBoth},
    {"B", Gs232Arguments::None, AnswerElevation},
    {"M", Gs232Arguments::Azimuth, TurnAzimuthTo},
    {"W", Gs232Arguments::AzimuthElevation, TurnBothTo},
    {"X", Gs232Arguments::Speed, SetSpeed},
    {"S", Gs232Arguments::None, StopBoth},
    {"A", Gs232Arguments::None, StopAzimuth},
    {"E", Gs232Arguments::None, StopElevation},
    {"L", Gs232Arguments::None, TurnLeft},
    {"R", Gs232Arguments::None, TurnRight},
    {"U", Gs232Arguments::None, TurnUp},
    {"D", Gs232Arguments::None, TurnDown},
};

// Runs one GS-232 command: the row whose letters begin it and whose
// arguments the rest follows. False when there is none.
bool RunGs232(const Axes& axes, bool modelB, std::string_view command, std::string& reply) {
    if (!axes.Enabled()) return false;
    for (const Gs232Row& row : kGs232Commands) {
        if (!StartsWithNoCase(command, row.letters)) continue;
        const auto values = ReadGs232Arguments(row.arguments, command.substr(row.letters.size()));
        if (!values) continue;
        row.handler(Gs232Call{axes, modelB, *values}, reply);
        return true;
    }
    return false;
}

// --- Easycomm II and III --------------------------------------------------

// A target in whole degrees (nearest, halves to even) within 0 to `max`,
// or kNoMove. A negative value is refused, an azimuth too: Easycomm II
// counts from 0, and a sender that means "350" by "-10" is not told apart
// from one that is broken.
int EasycommTarget(std::string_view text, double max) {
    const auto degrees = ParseEasycommDecimal(text);
    if (!degrees || !(*degrees >= 0.0 && *degrees <= max)) return kNoMove;
    return static_cast<int>(std::nearbyint(*degrees));
}

void AppendEasycommValue(std::string& out, std::string_view name, int degrees) {
    if (!out.empty()) out.push_back(' ');
    out += name;
    AppendNumber(out, degrees, 1);
    out += ".0";
}

// One Easycomm line as it is run: the targets its AZ and EL give, which
// turn together (as one W of a GS-232 does) when a command of another kind
// comes or the line ends, the answers to its queries and, for Easycomm III,
// the alarms of the commands that could not be carried out.
class EasycommLine {
public:
    EasycommLine(const Axes& lineAxes, bool third) : axes(lineAxes), easycommThree(third) {}

    // Turns to the targets gathered so far, unless one of them was bad.
    void MoveTargets() {
        if (!targetBad_ && (azimuth_ != kNoMove || elevation_ != kNoMove)) MoveAxes(axes, azimuth_, elevation_);
        azimuth_ = kNoMove;
        elevation_ = kNoMove;
        targetBad_ = false;
    }
    void Target(bool isAzimuth, std::string_view value) {
        const int target = EasycommTarget(value, isAzimuth ? kEasycommMaxAzimuth : kEasycommMaxElevation);
        if (target == kNoMove) targetBad_ = true;
        (isAzimuth ? azimuth_ : elevation_) = target;
    }
    void Answer(std::string_view name, int degrees) { AppendEasycommValue(answers_, name, degrees); }
    // An answer that is a word of its own: a register, the version.
    void AnswerWord(std::string_view word) {
        if (!answers_.empty()) answers_.push_back(' ');
        answers_ += word;
    }
    // Easycomm's alarm, "AL" and what went wrong, on a line of its own.
    void Alarm(std::string_view text) {
        alarms_ += "AL";
        for (const char c : text) alarms_.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
        alarms_ += '\n';
    }
    const std::string& Answers() const { return answers_; }
    const std::string& Alarms() const { return alarms_; }

    const Axes& axes;
    const bool easycommThree;

private:
    int azimuth_ = kNoMove;
    int elevation_ = kNoMove;
    bool targetBad_ = false;
    std::string answers_;
    std::string alarms_;
};

// What follows an Easycomm command's letters in its word.
enum class EasycommArguments {
    None,     // the word is the command
    Degrees,  // a target in degrees, or nothing for the query
    Number,   // a number the command needs (an Easycomm III velocity)
};

// `value`: what follows the letters, for a command that takes one.
using EasycommHandler = void (*)(EasycommLine&, std::string_view value);

struct EasycommRow {
    std::string_view letters;
    EasycommArguments arguments;
    EasycommHandler handler;
    bool easycommThree = false;  // a command of Easycomm III alone
};

void Azimuth(EasycommLine& line, std::string_view value) {
    if (value.empty()) line.Answer("AZ", Heading(line.axes.table, line.axes.azimuth));
    else line.Target(true, value);
}

void Elevation(EasycommLine& line, std::string_view value) {
    if (value.empty()) line.Answer("EL", ElevationHeading(line.axes));
    else if (line.axes.elevation != 0) line.Target(false, value);  // else read and left alone
}

void Park(EasycommLine& line, std::string_view) {
    const Axes& axes = line.axes;
    const int16_t park = axes.table.Slot(axes.azimuth).ParkAzimuth;
    if (park < 0) return;
    // The elevation rotor parks with it when it has a park position of its own.
    int elevationPark = kNoMove;
    if (axes.elevation != 0 && axes.table.Slot(axes.elevation).ParkAzimuth >= 0)
        elevationPark = axes.table.Slot(axes.elevation).ParkAzimuth;
    MoveAxes(axes, park, elevationPark);
}

// An Easycomm III velocity, in millidegrees a second: the card turns at
// its one speed, so any velocity above zero turns the axis towards `end`
// (kMoveCcwEnd or kMoveCwEnd) and zero stops it. What cannot be carried out
// raises the alarm.
void Velocity(EasycommLine& line, std::string_view letters, std::string_view value, bool elevation, uint16_t end) {
    const Axes& axes = line.axes;
    const std::optional<double> velocity = ParseEasycommDecimal(value);
    if (!velocity || *velocity < 0.0) {
        line.Alarm(std::string(letters) + std::string(value) + " is no velocity");
        return;
    }
    const int slot = elevation ? axes.elevation : axes.azimuth;
    if (slot == 0) {
        line.Alarm("No elevation rotor");
        return;
    }
    const MoveVerdict verdict = *velocity == 0.0 ? Stop(axes.table, slot) : Steer(axes.table, slot, end);
    if (!Taken(verdict)) line.Alarm(RefusalText(axes.table, slot, verdict, 0));
}

// Easycomm III's registers. The error register: 1 a sensor without a
// reading, 2 a jam (a turn that stalled), of either axis. The status
// register: 1 idle or 2 moving, and 8 while the error register is not 0.
int ErrorRegister(const Axes& axes) {
    int errors = 0;
    for (const int slot : {axes.azimuth, axes.elevation}) {
        if (slot == 0) continue;
        if (!axes.table.Slot(slot).HasReading) errors |= 1;
        if (TravelOf(axes.table, slot).stalled) errors |= 2;
    }
    return errors;
}

int StatusRegister(const Axes& axes) {
    bool moving = Turning(axes.table.Slot(axes.azimuth));
    if (axes.elevation != 0) moving = moving || Turning(axes.table.Slot(axes.elevation));
    return (moving ? 2 : 1) | (ErrorRegister(axes) != 0 ? 8 : 0);
}

void AnswerRegister(EasycommLine& line, std::string_view name, int value) {
    std::string word(name);
    AppendNumber(word, value, 1);
    line.AnswerWord(word);
}

constexpr EasycommRow kEasycommCommands[] = {
    {"AZ", EasycommArguments::Degrees, Azimuth},
    {"EL", EasycommArguments::Degrees, Elevation},
    {"SA", EasycommArguments::None, [](EasycommLine& l, std::string_view) { MoveAzimuth(l.axes, kMoveStop); }},
    {"SE", EasycommArguments::None, [](EasycommLine& l, std::string_view) { MoveElevation(l.axes, kMoveStop); }},
    {"ML", EasycommArguments::None, [](EasycommLine& l, std::string_view) { MoveAzimuth(l.axes, kMoveCcwEnd); }},
    {"MR", EasycommArguments::None, [](EasycommLine& l, std::string_view) { MoveAzimuth(l.axes, kMoveCwEnd); }},
    {"MU", EasycommArguments::None, [](EasycommLine& l, std::string_view) { MoveElevation(l.axes, kMoveCwEnd); }},
    {"MD", EasycommArguments::None, [](EasycommLine& l, std::string_view) { MoveElevation(l.axes, kMoveCcwEnd); }},
    {"PARK", EasycommArguments::None, Park},
    {"VL", EasycommArguments::Number,
     [](EasycommLine& l, std::string_view v) { Velocity(l, "VL", v, false, kMoveCcwEnd); }, true},
    {"VR", EasycommArguments::Number,
     [](EasycommLine& l, std::string_view v) { Velocity(l, "VR", v, false, kMoveCwEnd); }, true},
    {"VU", EasycommArguments::Number,
     [](EasycommLine& l, std::string_view v) { Velocity(l, "VU", v, true, kMoveCwEnd); }, true},
    {"VD", EasycommArguments::Number,
     [](EasycommLine& l, std::string_view v) { Velocity(l, "VD", v, true, kMoveCcwEnd); }, true},
    {"GS", EasycommArguments::None,
     [](EasycommLine& l, std::string_view) { AnswerRegister(l, "GS", StatusRegister(l.axes)); }, true},
    {"GE", EasycommArguments::None,
     [](EasycommLine& l, std::string_view) { AnswerRegister(l, "GE", ErrorRegister(l.axes)); }, true},
    {"VE", EasycommArguments::None,
     [](EasycommLine& l, std::string_view) { l.AnswerWord(std::string("VE") + kVersion); }, true},
};

// The row of a command word, nullptr for the commands of the standard that
// are taken and do nothing, and for any other word.
const EasycommRow* FindEasycomm(std::string_view word, bool easycommThree) {
    for (const EasycommRow& row : kEasycommCommands) {
        if (row.easycommThree && !easycommThree) continue;
        const bool found = row.arguments == EasycommArguments::None ? EqualsNoCase(word, row.letters)
                                                                     : StartsWithNoCase(word, row.letters);
        if (found) return &row;
    }
    return nullptr;
}

// Blanks part the commands; so does a semicolon, which Hamlib's Easycomm
// backend sends after the line end of its configuration queries.
constexpr bool IsEasycommSeparator(char c) { return IsSpaceOrTab(c) || c == ';'; }

void RunEasycomm(const Axes& axes, bool easycommThree, std::string_view text, std::string& reply) {
    EasycommLine line(axes, easycommThree);
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsEasycommSeparator(text[at])) ++at;
        const size_t start = at;
        while (at < text.size() && !IsEasycommSeparator(text[at])) ++at;
        const std::string_view word = text.substr(start, at - start);
        if (word.size() < 2) continue;
        const EasycommRow* row = FindEasycomm(word, easycommThree);
        // A target joins the line's turn; any other word first turns to
        // the targets before it.
        if (row == nullptr || row->arguments != EasycommArguments::Degrees) line.MoveTargets();
        if (row != nullptr) row->handler(line, word.substr(row->letters.size()));
    }
    line.MoveTargets();
    reply += line.Alarms();
    if (!line.Answers().empty()) {
        reply += line.Answers();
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
    case EmulatedController::Easycomm3:
        return "easycomm3";
    case EmulatedController::Off:
        break;
    }
    return "off";
}

void ControllerExecuteLine(RotorTable& table, EmulatedController controller, int slot, std::string_view line,
                           std::string& reply) {
    const std::string_view command = Trim(line, kSpaceAndTab);
    if (command.empty()) return;
    const Axes axes(table, slot);
    switch (controller) {
    case EmulatedController::Gs232a:
    case EmulatedController::Gs232b:
        if (!RunGs232(axes, controller == EmulatedController::Gs232b, command, reply)) reply += kGs232Refused;
        return;
    case EmulatedController::Easycomm2:
    case EmulatedController::Easycomm3:
        if (axes.Enabled()) RunEasycomm(axes, controller == EmulatedController::Easycomm3, command, reply);
        return;
    case EmulatedController::Off:
        return;
    }
}

namespace {

class ControllerLines final : public LineProtocol {
public:
    ControllerLines(RotorTable& table, EmulatedController controller, int slot)
        : table_(table), controller_(controller), slot_(slot) {}
    bool RunLine(std::string_view line, std::string& reply) override {
        ControllerExecuteLine(table_, controller_, slot_, line, reply);
        return true;
    }
    // A controller takes what follows as the next command; a GS-232 answers
    // the one it could not read, an Easycomm controller has no answer for it.
    bool LineTooLong(std::string& answer) override {
        if (controller_ == EmulatedController::Gs232a || controller_ == EmulatedController::Gs232b)
            answer = kGs232Refused;
        return true;
    }

private:
    RotorTable& table_;
    EmulatedController controller_;
    int slot_;
};

}  // namespace

LineSession ControllerSession(RotorTable& table, EmulatedController controller, int slot) {
    return LineSession(std::make_unique<ControllerLines>(table, controller, slot),
                       {.maxLineBytes = kControllerMaxLineBytes});
}

}  // namespace zrk
