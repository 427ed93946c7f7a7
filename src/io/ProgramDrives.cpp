// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/ProgramDrives.h"

#include <vector>

#include "io/HamlibController.h"

namespace zrk {
namespace {

// The ports taken at start; Again and the init bytes as set now.
PortPlan CardPlan(const RotorTable& table) {
    return {table.portsInUse.input, table.portsInUse.output, table.portsInUse.init, table.InitBytes, table.Again};
}

}  // namespace

ProgramDrives::ProgramDrives(RotorTable& table, PortIo& ports, HamlibControllers* controllers,
                             PcioConversation* pcio)
    : controllers_(controllers), pcioConversation_(pcio), portDrive_(ports), pcioDrive_(table.pcio, table.pcioPort, pcio) {
    // From the start, so that a switch-off before the first tick reaches the
    // ports in use.
    portDrive_.SetPlan(CardPlan(table));
}

void ProgramDrives::Configure(RotorTable& table) {
    for (RotorSlot& s : table.rotors) s.ControllerElevation = 0;
    if (!controllers_) return;
    std::vector<ControllerSlot> wanted;
    for (int n = 1; n <= kSlotCount; ++n) {
        const RotorSlot& s = table.Slot(n);
        if (!s.Enabled || s.Drive != DriveKind::Hamlib) continue;
        wanted.push_back({n, s.RotationRange, {s.HamlibModel, s.HamlibDevice, s.HamlibSpeed, s.HamlibConf}});
    }
    controllers_->Configure(wanted);
    for (int n = 1; n <= kSlotCount; ++n) {
        Controller(n).Attach(controllers_->LinkFor(n));
        if (table.Slot(n).Drive == DriveKind::Hamlib)
            table.Slot(n).ControllerElevation = static_cast<int16_t>(controllers_->ElevationSlotFor(n));
    }
}

RotorDrive& ProgramDrives::DriveFor(const RotorTable& table, int slot) {
    if (table.Slot(slot).Drive == DriveKind::Hamlib) return Controller(slot);
    if (table.UsePCIO) return pcioDrive_;
    portDrive_.SetPlan(CardPlan(table));
    return portDrive_;
}

std::string ProgramDrives::OpenLinks(RotorTable& table) {
    if (!table.UsePCIO) return {};
    pcioLinked_ = pcioConversation_ && pcioConversation_->Open();
    if (pcioLinked_) return {};
    // Port mode for the rest of this run.
    table.UsePCIO = false;
    // Without a conversation the fallback to the ports is silent; a failed Open is reported.
    return pcioConversation_ ? "Cannot connect to RUZEVAD" : "";
}

bool ProgramDrives::LinksDown(const RotorTable& table) const { return table.UsePCIO && !pcioLinked_; }

void ProgramDrives::AfterTick(const RotorTable& table) {
    if (table.UsePCIO && pcioConversation_) pcioConversation_->Send();
}

std::string ProgramDrives::SwitchAllOff(RotorTable& table) {
    std::vector<std::string> rackTexts;
    bool controllerSlots = false;
    for (int n = 1; n <= kSlotCount; ++n) {
        RotorSlot& s = table.Slot(n);
        if (!s.Enabled) continue;
        if (s.Drive == DriveKind::Hamlib) controllerSlots = true;
        else if (table.UsePCIO) pcioDrive_.SwitchOff(s);
        else portDrive_.SwitchOff(table, n);
    }
    // Built once every slot's lines are out of the rack's byte.
    for (int n = 1; n <= kSlotCount; ++n)
        if (table.Slot(n).Enabled && table.Slot(n).Drive != DriveKind::Hamlib && table.UsePCIO)
            rackTexts.push_back(pcioDrive_.TextFor(n));

    std::vector<std::string> unconfirmed;
    if (!rackTexts.empty() && pcioConversation_ && !pcioConversation_->SendFinal(rackTexts))
        unconfirmed.push_back("the PCIO rack (RUZEVAD)");
    if (controllerSlots && controllers_)
        for (const std::string& device : controllers_->StopAll())
            unconfirmed.push_back("the rotator controller on " + device);
    if (unconfirmed.empty()) return {};
    std::string text = "The stop was not confirmed by ";
    for (size_t i = 0; i < unconfirmed.size(); ++i) text += (i == 0 ? "" : ", ") + unconfirmed[i];
    return text + ": its motor may still be running.";
}

void ProgramDrives::SwitchCardLinesOff(RotorTable& table) {
    if (table.UsePCIO) return;
    for (int n = 1; n <= kSlotCount; ++n)
        if (table.Slot(n).Enabled && table.Slot(n).Drive != DriveKind::Hamlib) portDrive_.SwitchOff(table, n);
}

void ProgramDrives::CloseLinks(const RotorTable& table) {
    if (table.UsePCIO && pcioConversation_) pcioConversation_->Close();
}

}  // namespace zrk
