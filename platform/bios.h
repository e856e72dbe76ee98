// The BIOS services the suite calls: INT 13h disks, INT 16h keyboard, INT 12h,
// CMOS ports 0x70/0x71, the reset entry FFFF:0000, and INT 25h (DOS absolute read),
// which lives here beside the sector services it shares.
#pragma once

#include <cstdint>
#include <span>

#include "platform/dos.h"
#include "platform/machine.h"

namespace platform::bios {

// INT 13h status codes (AH).
enum DiskStatus : uint8_t {
    kDiskOk = 0x00,
    kDiskBadCommand = 0x01,
    kDiskAddressMarkNotFound = 0x02,
    kDiskWriteProtected = 0x03,
    kDiskSectorNotFound = 0x04,
    kDiskResetFailed = 0x05,
    kDiskTimeout = 0x80,  // no medium / not ready
};

uint8_t DiskReset(uint8_t unit);
// Reads count sectors of 512 bytes at cylinder/head/sector (sector from 1) into buffer
// (buffer.size() >= count * 512).
uint8_t DiskRead(uint8_t unit, uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                 std::span<uint8_t> buffer);
uint8_t DiskWrite(uint8_t unit, uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                  std::span<const uint8_t> data);
// INT 13h function 08h: the unit's geometry (cylinders, heads, sectors per track).
uint8_t GetDriveParameters(uint8_t unit, DiskGeometry& geometry);

// INT 25h, small form: drive 0 = A:. Returns 0 or the error word (AH BIOS-ish, AL DOS code).
// Fails on a drive with more than 65,535 sectors.
uint16_t AbsoluteRead(uint8_t drive, uint16_t count, uint16_t startSector,
                      std::span<uint8_t> buffer);
// INT 25h, large-disk form (CX = 0xFFFF, DS:BX -> packet).
struct DiskIoPacket {
    uint32_t startSector = 0;
    uint16_t count = 0;
    std::span<uint8_t> buffer;  // stands for the packet's far buffer address
};
uint16_t AbsoluteReadLarge(uint8_t drive, const DiskIoPacket& packet);

// INT 16h: 00h waits for a key and returns scan code << 8 | character; 01h tells whether
// one is waiting (a poll; see keyboard.h for key scripts).
uint16_t ReadKey();
bool KeyWaiting();

// The BIOS data word at 0040:0013 (conventional memory in KB) and INT 12h.
uint16_t MemorySizeKb();
void Int12(dos::Registers& regs);

uint8_t ReadCmos(uint8_t reg);
void WriteCmos(uint8_t reg, uint8_t value);

// Jumps to FFFF:0000: ends the program at once with the machine marked restarted.
[[noreturn]] void Restart();

// Millisecond delay; really waits unless the machine has waiting turned off.
void Delay(uint32_t milliseconds);

}  // namespace platform::bios
