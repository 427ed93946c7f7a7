// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/RotctlProtocol.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "control/MoveRules.h"
#include "control/RotorControl.h"
#include "control/Steering.h"
#include "platform/NumberGrammars.h"
#include "platform/Text.h"

namespace zrk {
namespace {

constexpr int kProtocolVersion = 1;
// The model line of \dump_state: Hamlib's "NET rotctl", a rotator reached
// through this very protocol. Hamlib's own client reads past it.
constexpr int kModelNumber = 2;
constexpr size_t kMaxArguments = 2;

// Hamlib's move directions (rot_move).
constexpr int kDirectionUp = 2;
constexpr int kDirectionDown = 4;
constexpr int kDirectionLeft = 8;    // counter-clockwise
constexpr int kDirectionRight = 16;  // clockwise

// A long command name: letters, digits and underscores.
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

void AppendFixed(std::string& out, double value, int decimals) {
    std::array<char, 48> text{};
    const auto [end, ec] =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    out.append(text.data(), ec == std::errc() ? static_cast<size_t>(end - text.data()) : 0);
}

void AppendInteger(std::string& out, long value) {
    std::array<char, 24> text{};
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), ec == std::errc() ? static_cast<size_t>(end - text.data()) : 0);
}

// Text from the table or the client, made safe for a line-based reply.
void AppendPrintable(std::string& out, std::string_view text) {
    for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
}

struct ResultLabel {
    std::string_view extended;  // before the value in the extended form
    std::string_view plain;     // before the value in the default form
};

struct CommandRow;

// Writes the values of one reply in the form the client asked for.
class ReplyWriter {
public:
    ReplyWriter(std::string& out, const CommandRow& row, bool extended, char separator)
        : out_(out), row_(row), extended_(extended), separator_(separator) {}
    // The next result, behind the next result label of the command's row.
    void Value(std::string_view value);
    void Value(double value, int decimals);
    // A block of lines, sent as it is.
    void Text(std::string_view text) { out_.append(text); }
    // A value on a line of its own, without its label and ended with a line
    // end in either form, as rotctld writes levels and configuration values.
    void Line(std::string_view value) {
        ++next_;
        out_.append(value);
        out_.push_back('\n');
    }

private:
    void Label();
    std::string& out_;
    const CommandRow& row_;
    bool extended_;
    char separator_;
    size_t next_ = 0;
};

struct Request {
    RotorTable& table;
    int slot;
    std::span<const std::string_view> args;
    RotctlClient& client;
};

// Writes its results (only when it succeeds) and returns a status.
using Handler = int (*)(const Request&, ReplyWriter&);

// One row per command, as in Hamlib's rotctl: the short letter, the long
// name, the handler, the labels of its arguments and of its results. A
// command with result labels answers its values alone in the default form;
// the others answer "RPRT 0" on success.
struct CommandRow {
    char letter;  // '\0': reached by its long name only
    std::string_view name;
    Handler handler;
    std::array<std::string_view, kMaxArguments> arguments;
    std::span<const ResultLabel> results;
    // "?" as the first argument asks what there is (the levels, the
    // settings, ...) and stands alone.
    bool listsOnQuestion = false;

    size_t ArgumentCount() const {
        size_t n = 0;
        for (auto a : arguments) n += a.empty() ? 0 : 1;
        return n;
    }
};

void ReplyWriter::Label() {
    if (next_ < row_.results.size()) {
        const ResultLabel& label = row_.results[next_];
        out_.append(extended_ ? label.extended : label.plain);
    }
    ++next_;
}

void ReplyWriter::Value(std::string_view value) {
    Label();
    out_.append(value);
    out_.push_back(separator_);
}

void ReplyWriter::Value(double value, int decimals) {
    Label();
    AppendFixed(out_, value, decimals);
    out_.push_back(separator_);
}

// --- Moves ----------------------------------------------------------------

// The answer to a move that the move rules judge so. A move refused as too
// short leaves the rotator within MinimumDelta of the target, which is no
// error for a tracker that sends small steps all the time.
int RprtFor(MoveVerdict verdict) {
    switch (verdict) {
    case MoveVerdict::Disabled:
    case MoveVerdict::NoReading:
        return kRotctlNotAvailable;
    case MoveVerdict::Locked:
    case MoveVerdict::Closing:
    case MoveVerdict::Stalled:
        return kRotctlRejected;
    case MoveVerdict::OutOfRange:
        return kRotctlInvalidArgument;
    case MoveVerdict::Ok:
    case MoveVerdict::TooShort:
        break;
    }
    return kRotctlOk;
}

// Moves the slot and, where given, the elevation slot, or neither: both
// are checked before either is moved.
int MovePair(RotorTable& table, int slot, uint16_t value, int elevationSlot, uint16_t elevationValue) {
    return RprtFor(SteerPair(table, slot, value, elevationSlot, elevationValue));
}

// The heading as a client of the slot counts it: a North-centred slot turns
// from -180 (its counter-clockwise stop in the south) through 0 to 180.
double ClientAzimuth(const RotorSlot& s, int16_t heading) {
    return !s.CenterSouth && heading >= 180 ? heading - 360.0 : double(heading);
}

// --- Handlers -------------------------------------------------------------

int SetPosition(const Request& r, ReplyWriter&) {
    const std::optional<double> azimuth = ParseRotctlReal(r.args[0]);
    const std::optional<double> elevation = ParseRotctlReal(r.args[1]);
    if (!azimuth || !elevation) return kRotctlInvalidArgument;
    const std::optional<uint16_t> az = WholeDegrees(*azimuth, Axis::Azimuth);
    if (!az) return kRotctlInvalidArgument;
    const int elevationSlot = ElevationPartner(r.table, r.slot);
    // Without an elevation rotor the elevation is read and left alone:
    // trackers send the satellite's elevation to azimuth-only rotators too.
    const std::optional<uint16_t> el = elevationSlot != 0 ? WholeDegrees(*elevation, Axis::Elevation) : uint16_t{0};
    if (!el) return kRotctlInvalidArgument;
    return MovePair(r.table, r.slot, *az, elevationSlot, *el);
}

int GetPosition(const Request& r, ReplyWriter& w) {
    const auto heading = HeadingOf(r.table, r.slot);
    if (!heading) return kRotctlNotAvailable;
    double elevation = 0;
    if (const int e = ElevationPartner(r.table, r.slot); e != 0) {
        const auto elevationHeading = HeadingOf(r.table, e);
        if (!elevationHeading) return kRotctlNotAvailable;
        elevation = *elevationHeading;
    }
    w.Value(ClientAzimuth(r.table.Slot(r.slot), *heading), 2);
    w.Value(elevation, 2);
    return kRotctlOk;
}

int Stop(const Request& r, ReplyWriter&) {
    return RprtFor(StopPair(r.table, r.slot, ElevationPartner(r.table, r.slot)));
}

// The card's rotators have nothing to reset; stopping is the safe part of a
// reset, and what a client sending one wants to happen to a turning rotor.
int Reset(const Request& r, ReplyWriter& w) {
    if (!ParseRotctlInteger(r.args[0])) return kRotctlInvalidArgument;
    return Stop(r, w);
}

// Raw bytes for the rotator: there is no controller to pass them to. The
// answer is rotctld's, so that a client sees the same failure from both.
int SendCommand(const Request&, ReplyWriter&) { return kRotctlIoError; }

int Park(const Request& r, ReplyWriter&) {
    const RotorSlot& s = r.table.Slot(r.slot);
    if (!s.Enabled) return kRotctlNotAvailable;
    if (s.ParkAzimuth < 0) return kRotctlNotAvailable;
    int elevationSlot = ElevationPartner(r.table, r.slot);
    // The elevation rotor parks with it when it has a park position of its own.
    if (elevationSlot != 0 && r.table.Slot(elevationSlot).ParkAzimuth < 0) elevationSlot = 0;
    const int16_t elevationPark = elevationSlot != 0 ? r.table.Slot(elevationSlot).ParkAzimuth : int16_t{0};
    return MovePair(r.table, r.slot, static_cast<uint16_t>(s.ParkAzimuth), elevationSlot,
                    static_cast<uint16_t>(elevationPark));
}

int Move(const Request& r, ReplyWriter&) {
    static constexpr std::pair<std::string_view, int> kNames[] = {
        {"LEFT", kDirectionLeft}, {"CCW", kDirectionLeft}, {"RIGHT", kDirectionRight},
        {"CW", kDirectionRight},  {"UP", kDirectionUp},    {"DOWN", kDirectionDown},
    };
    std::optional<int> direction;
    for (const auto& [name, value] : kNames)
        if (r.args[0] == name) direction = value;
    if (!direction) direction = ParseRotctlInteger(r.args[0]);
    if (!direction) return kRotctlInvalidArgument;
    // The speed is read but has no effect: the card's motors run at one speed.
    if (!ParseRotctlReal(r.args[1])) return kRotctlInvalidArgument;

    const int elevationSlot = ElevationPartner(r.table, r.slot);
    switch (*direction) {
    case kDirectionLeft:
        return MovePair(r.table, r.slot, kMoveCcwEnd, 0, 0);
    case kDirectionRight:
        return MovePair(r.table, r.slot, kMoveCwEnd, 0, 0);
    case kDirectionUp:
    case kDirectionDown:
        if (elevationSlot == 0) return kRotctlNotAvailable;
        return MovePair(r.table, elevationSlot, *direction == kDirectionUp ? kMoveCwEnd : kMoveCcwEnd, 0, 0);
    default:
        return kRotctlInvalidArgument;
    }
}

int GetInfo(const Request& r, ReplyWriter& w) {
    const RotorSlot& s = r.table.Slot(r.slot);
    if (!s.Enabled) return kRotctlNotAvailable;
    std::string info = "ZRK Rotator rotor ";
    AppendInteger(info, r.slot);
    info += ": ";
    AppendPrintable(info, s.Name);
    w.Value(info);
    return kRotctlOk;
}

int GetStatus(const Request& r, ReplyWriter& w) {
    if (!r.table.Slot(r.slot).Enabled) return kRotctlNotAvailable;
    std::string flags;
    for (const std::string_view flag : RotctlStatusFlags(r.table, r.slot, ElevationPartner(r.table, r.slot))) {
        flags += flag;
        flags += ' ';
    }
    w.Value(flags);
    return kRotctlOk;
}

// --- Levels, functions, parameters ------------------------------------------

// The one level: the speed, which the client may set and read back, and
// which the card's motors, with their one speed, do not follow.
constexpr std::string_view kSpeedLevel = "SPEED";
constexpr int kSlowestSpeed = 1;

int SetLevel(const Request& r, ReplyWriter& w) {
    if (r.args[0] == "?") {
        w.Text("SPEED \n");
        return kRotctlOk;
    }
    if (r.args[0] != kSpeedLevel) return kRotctlNotAvailable;
    const std::optional<int> speed = ParseRotctlInteger(r.args[1]);
    if (!speed || *speed < kSlowestSpeed || *speed > kRotctlFullSpeed) return kRotctlInvalidArgument;
    r.client.speedLevel = *speed;
    return kRotctlOk;
}

int GetLevel(const Request& r, ReplyWriter& w) {
    if (r.args[0] == "?") {
        w.Line("SPEED ");
        return kRotctlOk;
    }
    if (r.args[0] != kSpeedLevel) return kRotctlInvalidArgument;
    std::string value;
    AppendInteger(value, r.client.speedLevel);
    w.Line(value);
    return kRotctlOk;
}

// No functions and no parameters: "?" lists none, and every name is one
// the rotator does not have, refused as rotctld refuses it (-11 by
// set_func, -1 by the others).
template <int kRefusal>
int NoneOfThem(const Request& r, ReplyWriter& w) {
    if (r.args[0] != "?") return kRefusal;
    w.Line("");
    return kRotctlOk;
}

// --- Configuration ------------------------------------------------------------

// The settings rotctld's configuration holds that mean something here:
// the travel, which is the rotor's own and read-only.
struct ConfRow {
    std::string_view token;
    std::string_view tooltip;
    int decimals;  // -1: a whole number
    double (*value)(const RotctlLimits&);
};

constexpr ConfRow kConfRows[] = {
    {"min_az", "The counter-clockwise end of the travel, in degrees", 6,
     [](const RotctlLimits& l) { return l.minAzimuth; }},
    {"max_az", "The clockwise end of the travel, in degrees", 6, [](const RotctlLimits& l) { return l.maxAzimuth; }},
    {"min_el", "The lower end of the elevation, in degrees", 6, [](const RotctlLimits& l) { return l.minElevation; }},
    {"max_el", "The upper end of the elevation, in degrees", 6, [](const RotctlLimits& l) { return l.maxElevation; }},
    {"south_zero", "Azimuths counted from South (1) or North (0)", -1, [](const RotctlLimits&) { return 0.0; }},
};

const ConfRow* FindConf(std::string_view token) {
    for (const ConfRow& row : kConfRows)
        if (row.token == token) return &row;
    return nullptr;
}

std::string ConfValue(const ConfRow& row, const RotctlLimits& limits) {
    std::string text;
    if (row.decimals < 0) AppendInteger(text, static_cast<long>(row.value(limits)));
    else AppendFixed(text, row.value(limits), row.decimals);
    return text;
}

// Every setting, its description, and its value, which is also its default:
// it follows the rotor's settings, not the client.
std::string ConfList(const RotctlLimits& limits) {
    std::string text;
    for (const ConfRow& row : kConfRows) {
        const std::string value = ConfValue(row, limits);
        text += row.token;
        text += ": \"";
        text += row.tooltip;
        text += "\"\n\tDefault: " + value + ", Value: " + value + "\n";
    }
    return text;
}

int SetConf(const Request& r, ReplyWriter& w) {
    if (!r.table.Slot(r.slot).Enabled) return kRotctlNotAvailable;
    const RotctlLimits limits = RotctlSlotLimits(r.table, r.slot);
    if (r.args[0] == "?") {
        w.Text(ConfList(limits));
        return kRotctlOk;
    }
    const ConfRow* row = FindConf(r.args[0]);
    if (row == nullptr) return kRotctlInvalidArgument;
    const std::optional<double> value = ParseRotctlReal(r.args[1]);
    if (!value) return kRotctlInvalidArgument;
    // Setting a value to what it is already is no change.
    return *value == row->value(limits) ? kRotctlOk : kRotctlRejected;
}

int GetConf(const Request& r, ReplyWriter& w) {
    if (!r.table.Slot(r.slot).Enabled) return kRotctlNotAvailable;
    const RotctlLimits limits = RotctlSlotLimits(r.table, r.slot);
    if (r.args[0] == "?") {
        w.Text(ConfList(limits));
        return kRotctlOk;
    }
    const ConfRow* row = FindConf(r.args[0]);
    if (row == nullptr) return kRotctlInvalidArgument;
    w.Line(std::string(row->token) + "=" + ConfValue(*row, limits));
    return kRotctlOk;
}

int DumpConf(const Request& r, ReplyWriter& w) {
    if (!r.table.Slot(r.slot).Enabled) return kRotctlNotAvailable;
    w.Text(ConfList(RotctlSlotLimits(r.table, r.slot)));
    return kRotctlOk;
}

// The session waits before it answers and runs the next line; the event
// loop is never held up by it.
int Pause(const Request& r, ReplyWriter&) {
    const std::optional<int> seconds = ParseRotctlInteger(r.args[0]);
    if (!seconds || *seconds < 0 || *seconds > kRotctlLongestPause) return kRotctlInvalidArgument;
    r.client.pauseSeconds = *seconds;
    return kRotctlOk;
}

int DumpState(const Request& r, ReplyWriter& w) {
    if (!r.table.Slot(r.slot).Enabled) return kRotctlNotAvailable;
    const RotctlLimits limits = RotctlSlotLimits(r.table, r.slot);
    std::string number;
    AppendInteger(number, kProtocolVersion);
    w.Value(number);
    number.clear();
    AppendInteger(number, kModelNumber);
    w.Value(number);
    w.Value(limits.minAzimuth, 6);
    w.Value(limits.maxAzimuth, 6);
    w.Value(limits.minElevation, 6);
    w.Value(limits.maxElevation, 6);
    w.Value("0");  // azimuths count from North
    w.Value(limits.elevationSlot != 0 ? "AzEl" : "Az");
    w.Value("done");
    return kRotctlOk;
}

int DumpCaps(const Request& r, ReplyWriter& w) {
    const RotorSlot& s = r.table.Slot(r.slot);
    if (!s.Enabled) return kRotctlNotAvailable;
    const RotctlLimits limits = RotctlSlotLimits(r.table, r.slot);
    std::string text = "Caps dump for model:\t";
    AppendInteger(text, kModelNumber);
    text += "\nModel name:\t\tZRK Rotator rotor ";
    AppendInteger(text, r.slot);
    text += "\nMfg name:\t\tZRK\nBackend status:\t\tStable\nRot type:\t\t";
    text += limits.elevationSlot != 0 ? "Az-El" : "Azimuth";
    text += "\nPort type:\t\tNetwork link\nMin Azimuth:\t\t";
    AppendFixed(text, limits.minAzimuth, 2);
    text += "\nMax Azimuth:\t\t";
    AppendFixed(text, limits.maxAzimuth, 2);
    text += "\nMin Elevation:\t\t";
    AppendFixed(text, limits.minElevation, 2);
    text += "\nMax Elevation:\t\t";
    AppendFixed(text, limits.maxElevation, 2);
    text += "\nCan set Position:\tY\nCan get Position:\tY\nCan Stop:\t\tY\nCan Park:\t\t";
    text += s.ParkAzimuth >= 0 ? "Y" : "N";
    text += "\nCan Reset:\t\tY\nCan Move:\t\tY\nCan get Info:\t\tY\nCan get Status:\t\tY\n";
    text += "Status flags:\t\tMOVING MOVING_AZ MOVING_LEFT MOVING_RIGHT ";
    if (limits.elevationSlot != 0) text += "MOVING_EL MOVING_UP MOVING_DOWN LIMIT_UP LIMIT_DOWN ";
    text += "LIMIT_LEFT LIMIT_RIGHT\nGet level:\t\tSPEED\nSet level:\t\tSPEED\n";
    text += "Can set Conf:\t\tY\nCan get Conf:\t\tY\nCan set Level:\t\tY\nCan get Level:\t\tY\n";
    w.Text(text);
    return kRotctlOk;
}

constexpr ResultLabel kPositionResults[] = {{"Azimuth: ", ""}, {"Elevation: ", ""}};
constexpr ResultLabel kInfoResults[] = {{"Info: ", ""}};
constexpr ResultLabel kStatusResults[] = {{"Status flags: ", ""}};
constexpr ResultLabel kStateResults[] = {
    {"rotctld Protocol Ver: ", ""},
    {"Rotor Model: ", ""},
    {"Minimum Azimuth: ", "min_az="},
    {"Maximum Azimuth: ", "max_az="},
    {"Minimum Elevation: ", "min_el="},
    {"Maximum Elevation: ", "max_el="},
    {"South Zero: ", "south_zero="},
    {"rot_type=", "rot_type="},
    {"", ""},
};

// The values of these answer on lines of their own (ReplyWriter::Line).
constexpr ResultLabel kLineResults[] = {{"", ""}};

constexpr CommandRow kCommands[] = {
    {'P', "set_pos", SetPosition, {"Azimuth", "Elevation"}, {}},
    {'p', "get_pos", GetPosition, {}, kPositionResults},
    {'K', "park", Park, {}, {}},
    {'S', "stop", Stop, {}, {}},
    {'R', "reset", Reset, {"Reset"}, {}},
    {'w', "send_cmd", SendCommand, {"Cmd"}, {}},
    {'M', "move", Move, {"Direction", "Speed"}, {}},
    {'V', "set_level", SetLevel, {"Level", "Level Value"}, {}, true},
    {'v', "get_level", GetLevel, {"Level"}, kLineResults, true},
    {'U', "set_func", NoneOfThem<kRotctlNotAvailable>, {"Func", "Func Status"}, {}, true},
    {'u', "get_func", NoneOfThem<kRotctlInvalidArgument>, {"Func"}, kLineResults, true},
    {'X', "set_parm", NoneOfThem<kRotctlInvalidArgument>, {"Parm", "Parm Value"}, {}, true},
    {'x', "get_parm", NoneOfThem<kRotctlInvalidArgument>, {"Parm"}, kLineResults, true},
    {'C', "set_conf", SetConf, {"Token", "Value"}, {}, true},
    {'\0', "get_conf", GetConf, {"Token"}, kLineResults, true},
    {'3', "dump_conf", DumpConf, {}, {}},
    {'_', "get_info", GetInfo, {}, kInfoResults},
    {'s', "get_status", GetStatus, {}, kStatusResults},
    {'1', "dump_caps", DumpCaps, {}, {}},
    {'\0', "dump_state", DumpState, {}, kStateResults},
    {'\0', "pause", Pause, {"Seconds"}, {}},
};

const CommandRow* FindByLetter(char letter) {
    for (const auto& row : kCommands)
        if (row.letter != '\0' && row.letter == letter) return &row;
    return nullptr;
}

const CommandRow* FindByName(std::string_view name) {
    for (const auto& row : kCommands)
        if (row.name == name) return &row;
    return nullptr;
}

void AppendStatus(std::string& out, int status) {
    out += "RPRT ";
    AppendInteger(out, status);
    out.push_back('\n');
}

}  // namespace

RotctlLimits RotctlSlotLimits(const RotorTable& table, int slot) {
    const RotorSlot& s = table.Slot(slot);
    RotctlLimits limits;
    const double range = s.RotationRange;
    limits.minAzimuth = s.CenterSouth ? 0.0 : -range / 2;
    limits.maxAzimuth = s.CenterSouth ? range : range / 2;
    limits.elevationSlot = ElevationPartner(table, slot);
    if (limits.elevationSlot != 0) limits.maxElevation = table.Slot(limits.elevationSlot).RotationRange;
    return limits;
}

std::vector<std::string_view> RotctlStatusFlags(const RotorTable& table, int azimuthSlot, int elevationSlot) {
    // Hamlib's flags in the order of their bits (rot_status_t).
    enum Flag { Moving, MovingAz, MovingLeft, MovingRight, MovingEl, MovingUp, MovingDown,
                LimitUp, LimitDown, LimitLeft, LimitRight, kFlagCount };
    static constexpr std::array<std::string_view, kFlagCount> kNames = {
        "MOVING",   "MOVING_AZ",  "MOVING_LEFT", "MOVING_RIGHT", "MOVING_EL",  "MOVING_UP",
        "MOVING_DOWN", "LIMIT_UP", "LIMIT_DOWN", "LIMIT_LEFT", "LIMIT_RIGHT"};
    std::array<bool, kFlagCount> set{};
    if (azimuthSlot != 0) {
        const TravelState m = TravelOf(table, azimuthSlot);
        set[Moving] = set[MovingAz] = m.turning;
        set[MovingRight] = m.turning && m.turningUp;
        set[MovingLeft] = m.turning && !m.turningUp;
        set[LimitLeft] = m.atLowEnd;
        set[LimitRight] = m.atHighEnd;
    }
    if (elevationSlot != 0) {
        const TravelState m = TravelOf(table, elevationSlot);
        set[Moving] = set[Moving] || m.turning;
        set[MovingEl] = m.turning;
        set[MovingUp] = m.turning && m.turningUp;
        set[MovingDown] = m.turning && !m.turningUp;
        set[LimitDown] = m.atLowEnd;
        set[LimitUp] = m.atHighEnd;
    }
    std::vector<std::string_view> flags;
    for (size_t i = 0; i < set.size(); ++i)
        if (set[i]) flags.push_back(kNames[i]);
    return flags;
}

bool RotctlExecuteLine(RotorTable& table, int slot, std::string_view line, std::string& reply, RotctlClient* client) {
    size_t at = 0;
    while (at < line.size() && IsSpaceOrTab(line[at])) ++at;
    if (at == line.size() || line[at] == '#') return true;

    // "+" asks for the extended form with line ends, another punctuation
    // character for the extended form with that character as separator.
    bool extended = false;
    char separator = '\n';
    if (line[at] == '+') {
        extended = true;
        ++at;
    }
    if (at < line.size() && IsPunctuation(line[at]) && line[at] != '\\' && line[at] != '_' && line[at] != '#') {
        extended = true;
        separator = line[at];
        ++at;
    }
    if (at == line.size()) return true;

    const CommandRow* row = nullptr;
    if (line[at] == '\\') {
        const size_t nameStart = ++at;
        while (at < line.size() && IsNameChar(line[at])) ++at;
        row = FindByName(line.substr(nameStart, at - nameStart));
    } else {
        const char letter = line[at++];
        if (letter == 'q' || letter == 'Q') return false;
        row = FindByLetter(letter);
    }
    if (row == nullptr) {
        AppendStatus(reply, kRotctlNotAvailable);
        return true;
    }

    std::array<std::string_view, kMaxArguments + 1> args;
    size_t argCount = 0;
    while (at < line.size()) {
        while (at < line.size() && IsSpaceOrTab(line[at])) ++at;
        const size_t start = at;
        while (at < line.size() && !IsSpaceOrTab(line[at])) ++at;
        if (at == start) break;
        if (argCount == args.size()) {
            ++argCount;
            break;
        }
        args[argCount++] = line.substr(start, at - start);
    }

    if (extended) {
        reply.append(row->name);
        reply.push_back(':');
        for (size_t i = 0; i < std::min(argCount, args.size()); ++i) {
            reply.push_back(' ');
            AppendPrintable(reply, args[i]);
        }
        reply.push_back(separator);
    }

    int status = kRotctlInvalidArgument;
    const size_t valuesStart = reply.size();
    const bool question = row->listsOnQuestion && argCount >= 1 && args[0] == "?";
    if (argCount == (question ? 1 : row->ArgumentCount())) {
        ReplyWriter writer(reply, *row, extended, separator);
        RotctlClient ownClient;
        RotctlClient& connection = client != nullptr ? *client : ownClient;
        // A handler sees every argument its row names; those after a "?" are empty.
        status = row->handler(Request{table, slot, std::span(args.data(), row->ArgumentCount()), connection}, writer);
    }
    if (status != kRotctlOk) {
        reply.resize(valuesStart);
        AppendStatus(reply, status);
    } else if (extended || row->results.empty()) {
        AppendStatus(reply, kRotctlOk);
    }
    return true;
}

namespace {

class RotctlLines final : public LineProtocol {
public:
    RotctlLines(RotorTable& table, int slot) : table_(table), slot_(slot) {}
    bool RunLine(std::string_view line, std::string& reply) override {
        return RotctlExecuteLine(table_, slot_, line, reply, &client_);
    }
    // No client of the protocol sends such a line: one that does is broken
    // or hostile, and gets no further hearing.
    bool LineTooLong(std::string&) override { return false; }
    std::chrono::milliseconds TakePause() override {
        return std::chrono::seconds(std::exchange(client_.pauseSeconds, 0));
    }

private:
    RotorTable& table_;
    int slot_;
    RotctlClient client_;
};

}  // namespace

LineSession RotctlSession(RotorTable& table, int slot) {
    return LineSession(std::make_unique<RotctlLines>(table, slot), {.maxLineBytes = kRotctlMaxLineBytes});
}

}  // namespace zrk
