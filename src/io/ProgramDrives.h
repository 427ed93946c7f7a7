// SPDX-License-Identifier: GPL-3.0-or-later
// The drives of the program's slots and the one place where a slot's
// settings choose its drive: a slot whose Drive is Hamlib turns through its
// rotator controller; the others through the card, on the ports or, in
// PCIO mode, through the rack. A further kind of drive is a file of its own
// beside these and one line in DriveFor.
#pragma once

#include <array>
#include <string>

#include "control/ControllerDrive.h"
#include "control/RotorDrive.h"
#include "io/PcioCardDrive.h"
#include "io/PortCardDrive.h"

namespace zrk {

class HamlibControllers;
class PortIo;

class ProgramDrives final : public RotorDrives {
public:
    // controllers: the Hamlib controllers, none for a run without them (a
    // controller slot then has no heading); pcio: the rack conversation,
    // none for a run without one (PCIO mode then falls back to the ports).
    ProgramDrives(RotorTable& table, PortIo& ports, HamlibControllers* controllers = nullptr,
                  PcioConversation* pcio = nullptr);

    // Matches the controllers to the table's controller slots and notes in
    // each slot the slot of its controller's elevation axis: at start and
    // whenever the settings may have changed a slot's drive.
    void Configure(RotorTable& table);
    // The drive of a slot when it is driven through a controller.
    ControllerDrive& Controller(int slot) { return controllerDrives_[static_cast<size_t>(slot - 1)]; }

    // The card is driven on the ports in this run (not through the rack).
    bool CardOnPorts(const RotorTable& table) const { return !table.UsePCIO; }

    RotorDrive& DriveFor(const RotorTable& table, int slot) override;
    std::string OpenLinks(RotorTable& table) override;
    bool LinksDown(const RotorTable& table) const override;
    void AfterTick(const RotorTable& table) override;
    // The card's idle byte for each enabled slot on the ports; in PCIO mode
    // the rack's all-off text for each; a stop to every controller.
    std::string SwitchAllOff(RotorTable& table) override;
    // The card's idle byte for each enabled slot on the ports, and nothing
    // else: no lock, no allocation, so that an abort's signal handler may
    // call it.
    void SwitchCardLinesOff(RotorTable& table);
    void CloseLinks(const RotorTable& table) override;

private:
    HamlibControllers* controllers_;
    PcioConversation* pcioConversation_;
    bool pcioLinked_ = false;
    PortCardDrive portDrive_;
    PcioCardDrive pcioDrive_;
    std::array<ControllerDrive, kSlotCount> controllerDrives_{};
};

}  // namespace zrk
