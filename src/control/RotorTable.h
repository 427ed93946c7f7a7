// SPDX-License-Identifier: GPL-3.0-or-later
// The rotor table: the one store of what the program knows about its four
// rotor slots and the controller-wide settings. Plain data; the operations
// that work on it (BuildCalibration, RotorCommand, ControlTick, ...) take it
// by reference so that tests can run them on a table of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zrk {

constexpr int kSlotCount = 4;
constexpr int kCalibrationSize = 256;

// The longest slot name, in characters.
constexpr std::size_t kNameLength = 10;
// The length of a locator, the operator's own among them.
constexpr std::size_t kLocatorLength = 6;

// About 5 s of control ticks.
constexpr int16_t kDefaultStallTime = 45;
// About 1 s of control ticks: a reversal lets most rotators come to rest
// before the other motor line comes on, sparing motor and gearbox.
constexpr int16_t kDefaultReverseDelay = 10;

// How the parallel card is reached (settings key General / PortAccess).
enum class PortAccess { Hardware, Simulated };

// What kind of drive turns a slot's rotator (settings key RotorN / Drive):
// the card, or a rotator controller that Hamlib speaks to.
enum class DriveKind { Card, Hamlib };

struct RotorSlot {
    // Configuration (settings section RotorN), values before loading.
    std::string Name = "N/A";  // at most kNameLength characters; "N/A" marks an empty slot
    bool CenterSouth = true;
    int16_t RotationRange = 359;  // degrees
    int16_t Smooth = 1;
    int16_t MaxTurnTime = 700;  // control ticks
    int16_t MinimumDelta = 5;   // degrees
    int16_t BreakTime = 10;     // control ticks
    // A running motor whose reading has not moved for this long is stopped
    // (the rotator stands against a stop or is jammed); 0: never.
    int16_t StallTime = kDefaultStallTime;  // control ticks
    // A reversal switches the running motor off and waits this long, brake
    // released, before the other motor line comes on.
    int16_t ReverseDelay = kDefaultReverseDelay;  // control ticks
    bool ReverseControl = true;
    int16_t CenterInput = 127;
    int16_t MinInput = 0;
    int16_t MaxInput = 255;
    // "reading:azimuth" pairs separated by commas, as the settings file holds
    // them: with two or more valid points the calibration curve runs through
    // them instead of MinInput, CenterInput and MaxInput (CalibrationPoints.h).
    std::string CalibrationPoints;
    // PCIO line masks, loaded from bit numbers.
    uint8_t BitSelect = 0;
    uint8_t Bitcw = 0;
    uint8_t Bitccw = 0;
    uint8_t BitReleaseBreak = 0;
    // Park position for network clients, -1 for none.
    int16_t ParkAzimuth = -1;
    // The pot of the slot's rotator on the simulated card (PortAccess
    // simulated), for demos and tests of calibration: its readings at the
    // counter-clockwise and clockwise stops, and its bow in percent
    // (SimulatedCard.h). Set by hand in the file; Save never writes them.
    int16_t SimulatedLowStop = 0;
    int16_t SimulatedHighStop = 255;
    int16_t SimulatedBow = 0;

    // How the slot is driven: through the card (port or PCIO link), or
    // through a rotator controller that Hamlib speaks to.
    DriveKind Drive = DriveKind::Card;
    int32_t HamlibModel = 0;    // number as `rotctl -l` lists it
    std::string HamlibDevice;   // serial device path, or host:port
    int32_t HamlibSpeed = 0;    // serial speed, 0 for the model's default
    std::string HamlibConf;     // further name=value pairs, comma separated
    // The slot that turns the elevation axis of this slot's own controller,
    // 0 for none; set by the drives when they match controllers to slots.
    int16_t ControllerElevation = 0;

    // Azimuth in whole degrees for each 8-bit input reading.
    std::array<int16_t, kCalibrationSize> Calibration{};

    // Run-time state.
    bool Enabled = false;
    bool HasReading = false;  // the drive has read the slot's heading at least once
    uint8_t RawInput = 0;
    uint8_t SmoothInput = 0;
    int16_t TargetIndex = 0;
    int16_t MoveAzimuth = 0;  // azimuth of the last accepted move, an end as its entry
    bool TurnLeft = false;
    bool TurnRight = false;
    bool StopRequest = false;
    bool Lock = false;
    bool ReleaseRequest = false;
    bool BrakeReleased = false;
    bool EngageRequest = false;
    bool BrakeEngaged = true;
    int16_t BrakeTimer = 0;  // control ticks
    int16_t TurnTimer = 0;   // control ticks
    // Ticks left until a running motor counts as stalled; set again whenever
    // the reading moves or a motor line comes on.
    int16_t StallTimer = 0;
    // The last turn stalled in this direction: moves that way are refused
    // until a move the other way or a stop.
    bool StalledLeft = false;
    bool StalledRight = false;
    uint8_t MotorLines = 0;  // the motor lines a card drive has switched on (kLeftLine, kRightLine)
    uint8_t OutState = 0;    // bit 0 brake release, bit 1 TurnLeft, bit 2 TurnRight
    uint8_t PortByte = 0;
    // Moves, stops and locks RotorCommand has taken for the slot, counted, so
    // that a way of steering can tell whether anyone else has steered since.
    uint32_t Commands = 0;
    // A move taken while a stop still waited for the slot's next served
    // tick: carried out once that stop is served, -1 for none.
    int32_t HeldMove = -1;
};

// What is exchanged with the PCIO rack program.
struct PcioExchange {
    std::array<int16_t, 2> PcioInput{};  // readings for slots 1 and 2
    std::array<bool, 2> PcioInputTaken{};  // a reading for slot 1, 2 has come from the rack
    uint8_t PcioOut = 0;
    std::string PcioSendText = "123456789";
};

struct RotorTable {
    // Slots are numbered 1 to 4; use Slot(n). (Not named "slots": Qt defines that word.)
    std::array<RotorSlot, kSlotCount> rotors{};
    RotorSlot& Slot(int n) { return rotors[static_cast<size_t>(n - 1)]; }
    const RotorSlot& Slot(int n) const { return rotors[static_cast<size_t>(n - 1)]; }

    // Controller-wide configuration (settings section General), values before loading.
    bool UsePCIO = false;
    bool UseCOM = false;
    uint16_t InputPort = 436;
    uint16_t OutputPort = 438;
    uint16_t InitPort = 439;
    std::string Init;                // as typed, at most 255 characters
    std::vector<uint8_t> InitBytes;  // parsed from Init at load, at most 255
    uint8_t MaskXORInput = 0;        // 0 or 255
    uint8_t MaskXOROutput = 0;       // 0 or 255
    bool Again = false;
    uint8_t pcioPort = 1;
    int16_t comPort = 3;
    bool AutoRotate = true;
    bool Sound = true;
    bool UseLibrary = false;
    bool ShowAzi = false;
    bool ShowMyLoc = false;
    bool AcceptRemote = false;
    std::string Locator = "JO11SL";  // the operator's own locator (section User), kLocatorLength
    // The operator's own place more precisely than the locator tells
    // (section User), in degrees north and east; none when not set.
    std::optional<double> Latitude;
    std::optional<double> Longitude;
    PortAccess portAccess = PortAccess::Hardware;  // General / PortAccess
    // The slot of an elevation rotor that the links turn together with the
    // one they steer, 0 for none (the links' own settings: LinkSettings.h).
    int16_t NetworkElevationRotor = 0;

    // Controller-wide state.
    uint8_t SelectedRotor = 1;
    int16_t ServedRotor = 1;
    PcioExchange pcio;
    // The port addresses the card is driven on, fixed at start by
    // ResetRotorState: access is taken for exactly these once, so an address
    // changed while the program runs takes effect at the next start.
    struct PortAddresses {
        uint16_t input = 436;
        uint16_t output = 438;
        uint16_t init = 439;
    } portsInUse;
    // The close sequence has begun: moves other than stop are refused.
    bool Closing = false;
};

class PortIo;

// Start-up step right after the settings load: clears every slot's run-time
// state, fixes the port addresses in use and, in port mode, sends the init
// bytes to the init port.
void ResetRotorState(RotorTable& table, PortIo& ports);

}  // namespace zrk
