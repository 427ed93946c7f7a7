#include "io/ParallelPortLink.h"

#include "platform/PortIo.h"

namespace zrk {

namespace {
void SendInitBytes(const RotorTable& table, PortIo& ports) {
    for (uint8_t byte : table.InitBytes) ports.WriteByte(table.InitPort, byte);
}
}  // namespace

void SendStartupInitBytes(const RotorTable& table, PortIo& ports) {
    if (table.UsePCIO || table.UseCOM) return;
    SendInitBytes(table, ports);
}

uint8_t ReadInputPort(const RotorTable& table, PortIo& ports, int servedSlot) {
    return ports.ReadByte(table.InputPort, servedSlot);
}

void WriteOutputPort(const RotorTable& table, PortIo& ports, uint8_t portByte) {
    ports.WriteByte(table.OutputPort, portByte);
    if (table.Again && !table.InitBytes.empty()) {
        ports.WriteByte(table.OutputPort, portByte);
        SendInitBytes(table, ports);
        ports.WriteByte(table.OutputPort, portByte);
    }
}

}  // namespace zrk
