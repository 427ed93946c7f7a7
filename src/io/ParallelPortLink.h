// Port mode: the moments and order in which the rotor logic touches the
// three ports of the parallel card.
#pragma once

#include <cstdint>

#include "control/RotorTable.h"

namespace zrk {

class PortIo;

// Start-up: when neither UsePCIO nor UseCOM is set, every init byte in order
// to the init port.
void SendStartupInitBytes(const RotorTable& table, PortIo& ports);

// One reading from the input port for the served slot, before the input mask.
uint8_t ReadInputPort(const RotorTable& table, PortIo& ports, int servedSlot);

// The served slot's output byte to the output port; with Again (and init
// bytes present) the byte again, the init bytes, and the byte a third time.
void WriteOutputPort(const RotorTable& table, PortIo& ports, uint8_t portByte);

}  // namespace zrk
