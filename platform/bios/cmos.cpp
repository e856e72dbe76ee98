// CMOS RAM behind ports 0x70/0x71: 128 registers from the machine file, default 0.
// Bit 7 of the index port is the NMI mask, not part of the register number.
#include "platform/bios.h"
#include "platform/bios/hardware_state.h"

namespace platform::bios {

uint8_t ReadCmos(uint8_t reg) {
    return CurrentHardware().cmos[reg & 0x7F];
}

void WriteCmos(uint8_t reg, uint8_t value) {
    CurrentHardware().cmos[reg & 0x7F] = value;
}

}  // namespace platform::bios
