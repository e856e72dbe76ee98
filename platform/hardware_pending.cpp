// Stand-in until the disk images, memory, CMOS and sensor land: a machine with
// no image drives, no BIOS disks, zeroed memory and no sensor.
#include <array>
#include <chrono>
#include <thread>

#include "platform/bios.h"
#include "platform/hardware.h"
#include "platform/memory.h"

namespace platform {

// The braces zero the whole array, so a new machine reads 0 at every address until something
// writes through MutableView.
struct Hardware {
    std::array<uint8_t, memory::kAddressSpace> memory{};
};

// Defined here, where Hardware is a complete type, so that delete runs its destructor.
void HardwareDeleter::operator()(Hardware* hardware) const {
    delete hardware;
}

HardwarePtr BuildHardware(const MachineConfig&) {
    return HardwarePtr(new Hardware);
}

std::unique_ptr<Drive> MakeImageDrive(Hardware&, const MachineConfig& config, int drive) {
    throw MachineError(config.drives[drive].path.string() + ": disk images are not supported yet");
}

void StartHardware(Hardware&) {}
void StopHardware(Hardware&) {}

namespace memory {
// The span points into the current Hardware and must not be used after that object is deleted.
std::span<const uint8_t> View() {
    return CurrentHardware().memory;
}
std::span<uint8_t> MutableView() {
    return CurrentHardware().memory;
}
uint8_t ReadByte(FarPointer at) {
    return View()[at.Linear() % kAddressSpace];
}
// Low byte first. The offset wraps at 16 bits without carrying into the segment: at offset 0xFFFF
// the high byte comes from offset 0 of the same segment.
uint16_t ReadWord(FarPointer at) {
    return static_cast<uint16_t>(ReadByte(at) | ReadByte({at.segment, uint16_t(at.offset + 1)})
                                                    << 8);
}
// Each address wraps on its own, so a read that runs past the end of memory goes on from address
// 0.
void Read(uint32_t linear, std::span<uint8_t> out) {
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = View()[(linear + i) % kAddressSpace];
}
FarPointer ListOfLists() {
    return {0, 2};
}
}  // namespace memory

namespace bios {
uint8_t DiskReset(uint8_t) {
    return kDiskTimeout;
}
// Fails without touching the buffer, so the caller's bytes stay as they were.
uint8_t DiskRead(uint8_t, uint16_t, uint8_t, uint8_t, uint8_t, std::span<uint8_t>) {
    return kDiskTimeout;
}
uint8_t DiskWrite(uint8_t, uint16_t, uint8_t, uint8_t, uint8_t, std::span<const uint8_t>) {
    return kDiskTimeout;
}
uint16_t AbsoluteRead(uint8_t, uint16_t, uint16_t, std::span<uint8_t>) {
    return 0x8002;
}
uint16_t AbsoluteReadLarge(uint8_t, const DiskIoPacket&) {
    return 0x8002;
}
// Read from emulated memory at each call, so it is 0 until a size is stored at 0040:0013.
uint16_t MemorySizeKb() {
    return memory::ReadWord({0x40, 0x13});
}
void Int12(dos::Registers& regs) {
    regs.ax = MemorySizeKb();
}
uint8_t ReadCmos(uint8_t) {
    return 0;
}
void WriteCmos(uint8_t, uint8_t) {}
void Restart() {
    Exit(0);
}
}  // namespace bios

namespace dos {
// For AL = 0 only DL changes and DH is kept: DX 0x1234 with a setting of 1 becomes 0x1201.
void Int21Function33(Registers& regs) {
    if ((regs.ax & 0xFF) == 0)
        regs.dx = static_cast<uint16_t>((regs.dx & 0xFF00) | GetBreakChecking());
}
}  // namespace dos

}  // namespace platform
