// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window's status display shows, worked out from the rotor
// table, the selected slot's query and the window's own marks; the window
// only puts it on its controls. Every 500 ms: the selected slot's heading
// as text and compass line, the I/O values, each slot's number label red
// while it turns and green at rest, the L / STOP / R button shown down, a
// beep per turning slot. Also the labels that name the selected slot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QString>

#include "control/RotorTable.h"

namespace zrk {

// A colour as red, green and blue, 0 to 255 each.
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// What a slot's number label says: nothing yet (the design colour, also for
// a slot that is not enabled), turning, or at rest.
enum class SlotMotion { Unknown, Turning, AtRest };
Rgb SlotLabelColour(SlotMotion motion);

// The button of the L / STOP / R group shown down.
enum class TurnButton { Left, Stop, Right };

// Whether a slot's number label and the button group show its present
// motion (IndicatorFresh), and which (IndicatorMoving).
struct SlotIndicator {
    bool fresh = false;
    bool moving = false;
    friend bool operator==(const SlotIndicator&, const SlotIndicator&) = default;
};

// The window's state that one refresh reads and the next one goes on from.
struct StatusMarks {
    // Azimuth of the heading line on the compass now; 1000: none.
    int16_t lastHeading = 1000;
    std::array<SlotIndicator, kSlotCount> indicators{};
};

// What one refresh starts from besides the table.
struct StatusInput {
    // RotorCommand code 0 for SelectedRotor: Result, OutByte, InByte.
    int16_t azimuth = -1;
    uint16_t outByte = 0;
    uint16_t inByte = 0;
    // Per slot, why its drive cannot tell the heading; empty while it can.
    std::array<QString, kSlotCount> problems{};
    bool showIO = false;
    StatusMarks marks;
};

struct SlotStatus {
    // The label's new colour; none: it keeps the one it has.
    std::optional<SlotMotion> recolour;
    // The label's hint (why the slot has no heading, or that it stalled);
    // none for a slot that is not enabled, whose label is left as it is.
    std::optional<QString> hint;
};

struct StatusView {
    // Label14 and Label15 (input reading, output byte) while Show I/O is on.
    std::optional<QString> inputText;
    std::optional<QString> outputText;
    // Label5 and the compass's heading line change together: when there is
    // a text, the line at the old marks' lastHeading goes and one at
    // headingLine (1000: none) is drawn. None: both stay as they are.
    std::optional<QString> headingText;
    int16_t headingLine = 1000;
    std::array<SlotStatus, kSlotCount> slotLabels{};
    // The button shown down afterwards; none: as it is. Only the button is
    // shown down; nothing is commanded.
    std::optional<TurnButton> pressed;
    // Short system beeps: one per turning slot while Sound is on.
    int beeps = 0;
    StatusMarks marks;  // for the next refresh
};

// One refresh of the status display (Timer2Timer).
StatusView StatusRefresh(const RotorTable& table, const StatusInput& in);

// Label6 and Label7: the selected slot's number, as one digit, and its name.
struct SelectedSlotView {
    QString number;
    QString name;
};
SelectedSlotView SelectedSlotLabels(const RotorTable& table);

}  // namespace zrk
