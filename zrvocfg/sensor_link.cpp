// The sensor's query and set calls: INT 21h AX = 3300h with the query code or
// its complement in DX. DOS's own function 3300h leaves DH alone, so a DH that
// holds the presence value can only come from the sensor.
#include "zrvocfg/sensor_link.h"

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/sensor.h"

namespace zrvocfg {

int QuerySensor(uint16_t& settingsWord) {
    platform::dos::Registers regs;
    regs.ax = 0x3300;
    regs.dx = platform::kSensorQuery;
    platform::dos::Int21Function33(regs);
    if ((regs.dx >> 8) != platform::kSensorPresent)
        return -1;
    settingsWord = regs.bx;
    return 0;
}

void NotifySensor(uint16_t settingsWord) {
    platform::dos::Registers regs;
    regs.ax = 0x3300;
    regs.bx = settingsWord;
    regs.dx = platform::kSensorSet;
    platform::dos::Int21Function33(regs);
    regs.ax = static_cast<uint16_t>(0x3300 | (regs.ax & 0x00FF));
    platform::bios::Int12(regs);
}

}  // namespace zrvocfg
