/*
 * Moves bytes between the rotor logic and the ports named in the table's portsInUse. Start-up and
 * the Again output sequence send the init bytes through the same helper, in table order.
 */
#include "io/ParallelPortLink.h"

#include "platform/PortIo.h"

namespace zrk {

namespace {
void SendInitBytes(const RotorTable& table, PortIo& ports) {
    for (uint8_t byte : table.InitBytes) ports.WriteByte(table.portsInUse.init, byte);
}
}  // namespace

void SendStartupInitBytes(const RotorTable& table, PortIo& ports) {
    if (table.UsePCIO || table.UseCOM) return;
    SendInitBytes(table, ports);
}

uint8_t ReadInputPort(const RotorTable& table, PortIo& ports, int servedSlot) {
    return ports.ReadByte(table.portsInUse.input, servedSlot);
}

void WriteOutputPort(const RotorTable& table, PortIo& ports, uint8_t portByte) {
    ports.WriteByte(table.portsInUse.output, portByte);
    // With no init bytes the repeats are skipped too, so the byte goes out once.
    if (table.Again && !table.InitBytes.empty()) {
        ports.WriteByte(table.portsInUse.output, portByte);
        SendInitBytes(table, ports);
        ports.WriteByte(table.portsInUse.output, portByte);
    }
}

}  // namespace zrk
