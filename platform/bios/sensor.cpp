// The sensor's private INT 21h call, DOS's own function 33h beneath it, and the
// INT 12h call that completes a change of the sensor's settings word.
#include "platform/bios.h"
#include "platform/bios/hardware_state.h"
#include "platform/dos.h"

namespace platform {

namespace dos {

void Int21Function33(Registers& regs) {
    Hardware& hw = CurrentHardware();
    const uint8_t al = regs.ax & 0xFF;
    if (hw.record.sensorResident && al == 0x00) {
        if (regs.dx == kSensorQuery) {
            regs.dx = static_cast<uint16_t>(kSensorPresent << 8 | GetBreakChecking());
            regs.bx = hw.record.sensorWord;
            return;
        }
        if (regs.dx == kSensorSet) {
            hw.record.sensorWord = regs.bx;
            hw.sensorSetPending = true;
            hw.SaveRecord();
            // The sensor passes the call on to DOS.
        }
    }
    switch (al) {
        case 0x00:  // get Ctrl-Break checking: DL
            regs.dx = static_cast<uint16_t>((regs.dx & 0xFF00) | GetBreakChecking());
            break;
        case 0x01:  // set it from DL
            SetBreakChecking(regs.dx & 0x01);
            break;
        case 0x05:  // boot drive, 1 = A:
            regs.dx = static_cast<uint16_t>((regs.dx & 0xFF00) | 3);
            break;
        default:
            regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | 0xFF);
            break;
    }
}

}  // namespace dos

namespace bios {

void Int12(dos::Registers& regs) {
    Hardware& hw = CurrentHardware();
    // AH = 33h after a set call ends the exchange; the BIOS's answer is kept.
    if (hw.sensorSetPending && (regs.ax >> 8) == 0x33)
        hw.sensorSetPending = false;
    regs.ax = MemorySizeKb();
}

}  // namespace bios

}  // namespace platform
