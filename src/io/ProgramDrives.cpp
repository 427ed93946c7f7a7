// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/ProgramDrives.h"

#include <vector>

#include "io/HamlibController.h"

namespace zrk {

ProgramDrives::ProgramDrives(RotorTable& table, PortIo& ports, HamlibControllers* controllers,
                             PcioConversation* pcio)
    : controllers_(controllers), pcioConversation_(pcio), portDrive_(ports), pcioDrive_(table.pcio, table.pcioPort) {}

void ProgramDrives::Configure(const RotorTable& table) {
    if (!controllers_) return;
    std::vector<ControllerSlot> wanted;
    for (int n = 1; n <= kSlotCount; ++n) {
        const RotorSlot& s = table.Slot(n);
        if (!s.Enabled || s.Drive != SlotDrive::Hamlib) continue;
        wanted.push_back({n, s.RotationRange, {s.HamlibModel, s.HamlibDevice, s.HamlibSpeed, s.HamlibConf}});
    }
    controllers_->Configure(wanted);
    for (int n = 1; n <= kSlotCount; ++n) Controller(n).Attach(controllers_->LinkFor(n));
}

RotorDrive& ProgramDrives::DriveFor(const RotorTable& table, int slot) {
    if (table.Slot(slot).Drive == SlotDrive::Hamlib) return Controller(slot);
    if (table.UsePCIO) return pcioDrive_;
    // The ports taken at start; Again and the init bytes as set now.
    portDrive_.SetPlan({table.portsInUse.input, table.portsInUse.output, table.portsInUse.init, table.InitBytes,
                        table.Again});
    return portDrive_;
}

std::string ProgramDrives::OpenLinks(RotorTable& table) {
    if (!table.UsePCIO) return {};
    pcioLinked_ = pcioConversation_ && pcioConversation_->Open();
    if (pcioLinked_) return {};
    // Port mode for the rest of this run.
    table.UsePCIO = false;
    return pcioConversation_ ? "Cannot connect to RUZEVAD" : "";
}

int ProgramDrives::ElevationSlot(const RotorTable& table, int slot) const {
    if (!controllers_ || table.Slot(slot).Drive != SlotDrive::Hamlib) return 0;
    return controllers_->ElevationSlotFor(slot);
}

bool ProgramDrives::LinksDown(const RotorTable& table) const { return table.UsePCIO && !pcioLinked_; }

void ProgramDrives::AfterTick(const RotorTable& table) {
    if (table.UsePCIO && pcioConversation_) pcioConversation_->Send();
}

void ProgramDrives::CloseLinks(const RotorTable& table) {
    if (table.UsePCIO && pcioConversation_) pcioConversation_->Close();
}

}  // namespace zrk
