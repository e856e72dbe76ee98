// INT 13h over the BIOS units' disk images and INT 25h over the FAT drives'
// volumes. Status codes are the BIOS's: 80h for a drive without a diskette,
// 04h for an address outside the geometry, 03h for a write-protected disk.
#include "platform/bios.h"
#include "platform/bios/hardware_state.h"

namespace platform::bios {

namespace {

// INT 25h error words: AH the BIOS-level status, AL DOS's critical-error code.
constexpr uint16_t kAbsoluteUnknownUnit = 0x0101;
constexpr uint16_t kAbsoluteNotReady = 0x8002;
constexpr uint16_t kAbsoluteUnknownMedia = 0x0207;  // small form on a large drive
constexpr uint16_t kAbsoluteSectorNotFound = 0x0408;
constexpr uint16_t kAbsoluteGeneralFailure = 0x010C;

BiosUnit* FindUnit(uint8_t unit, uint8_t& status) {
    auto& units = CurrentHardware().units;
    auto found = units.find(unit);
    if (found == units.end()) {
        // A floppy controller always answers, a missing hard disk does not exist.
        status = unit < 0x80 ? kDiskTimeout : kDiskBadCommand;
        return nullptr;
    }
    if (!found->second.image) {
        status = kDiskTimeout;
        return nullptr;
    }
    status = kDiskOk;
    return &found->second;
}

// The linear sector of cylinder/head/sector and that count sectors from it follow
// in the geometry (a multi-sector transfer runs on across heads and cylinders).
uint8_t Address(const DiskImage& image, uint16_t cylinder, uint8_t head, uint8_t sector,
                uint8_t count, size_t bufferSize, uint32_t& lba) {
    if (count == 0 || bufferSize < size_t{count} * kSectorSize)
        return kDiskBadCommand;
    auto first = image.ChsToLba(cylinder, head, sector);
    if (!first)
        return kDiskSectorNotFound;
    const DiskGeometry& g = image.Geometry();
    uint64_t addressable = uint64_t{g.cylinders} * g.heads * g.sectors;
    if (*first + uint64_t{count} > std::min<uint64_t>(addressable, image.SectorCount()))
        return kDiskSectorNotFound;
    lba = *first;
    return kDiskOk;
}

uint16_t ReadLogical(uint8_t drive, uint32_t start, uint32_t count, std::span<uint8_t> buffer,
                     bool smallForm) {
    Hardware& hw = CurrentHardware();
    if (drive >= hw.volumes.size())
        return kAbsoluteUnknownUnit;
    if (hw.driveKinds[drive] == DriveConfig::Kind::EmptyRemovable)
        return kAbsoluteNotReady;
    const std::optional<Volume>& volume = hw.volumes[drive];
    if (!volume)
        return kAbsoluteUnknownUnit;  // no drive, or not a block device (folder, network)
    if (smallForm && volume->sectorCount > 0xFFFF)
        return kAbsoluteUnknownMedia;
    if (buffer.size() < uint64_t{count} * kSectorSize)
        return kAbsoluteGeneralFailure;
    if (uint64_t{start} + count > volume->sectorCount)
        return kAbsoluteSectorNotFound;
    if (count == 0)
        return 0;
    volume->image->Refresh();  // what the program reads now is what it may write back
    return volume->Read(start, count, buffer) ? 0 : kAbsoluteSectorNotFound;
}

}  // namespace

uint8_t DiskReset(uint8_t unit) {
    auto& units = CurrentHardware().units;
    if (units.count(unit))
        return kDiskOk;  // resetting a drive without a diskette succeeds too
    return unit < 0x80 ? kDiskTimeout : kDiskBadCommand;
}

uint8_t DiskRead(uint8_t unit, uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                 std::span<uint8_t> buffer) {
    uint8_t status;
    BiosUnit* u = FindUnit(unit, status);
    if (!u)
        return status;
    uint32_t lba = 0;
    if (uint8_t s = Address(*u->image, cylinder, head, sector, count, buffer.size(), lba); s != 0)
        return s;
    u->image->Refresh();  // what the program reads now is what it may write back
    return u->image->Read(lba, count, buffer) ? kDiskOk : kDiskSectorNotFound;
}

uint8_t DiskWrite(uint8_t unit, uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                  std::span<const uint8_t> data) {
    uint8_t status;
    BiosUnit* u = FindUnit(unit, status);
    if (!u)
        return status;
    uint32_t lba = 0;
    if (uint8_t s = Address(*u->image, cylinder, head, sector, count, data.size(), lba); s != 0)
        return s;
    if (u->writeProtected)
        return kDiskWriteProtected;
    return u->image->Write(lba, data.first(size_t{count} * kSectorSize)) ? kDiskOk
                                                                         : kDiskSectorNotFound;
}

uint8_t GetDriveParameters(uint8_t unit, DiskGeometry& geometry) {
    uint8_t status;
    BiosUnit* u = FindUnit(unit, status);
    if (!u)
        return status;
    geometry = u->image->Geometry();
    return kDiskOk;
}

uint16_t AbsoluteRead(uint8_t drive, uint16_t count, uint16_t startSector,
                      std::span<uint8_t> buffer) {
    return ReadLogical(drive, startSector, count, buffer, true);
}

uint16_t AbsoluteReadLarge(uint8_t drive, const DiskIoPacket& packet) {
    return ReadLogical(drive, packet.startSector, packet.count, packet.buffer, false);
}

}  // namespace platform::bios
