// The first partition entry's start in both of its forms. Disks aligned to
// 1 MiB start their first partition at sector 2048, which "cylinder 0, sector 1
// on the entry's head" does not reach; with head 0 that address would be the
// partition record itself.
#include "zrvo/install/boot_record_address.h"

namespace zrvo::install {

namespace {

constexpr size_t kFirstEntry = 0x1BE;

uint32_t LittleEndian32(std::span<const uint8_t, 512> bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

}  // namespace

std::optional<ChsAddress> FirstPartitionBootAddress(std::span<const uint8_t, 512> record,
                                                    const platform::bios::DriveParameters& disk) {
    if (record[510] != 0x55 || record[511] != 0xAA || disk.heads == 0 || disk.sectors == 0)
        return std::nullopt;
    const uint8_t head = record[kFirstEntry + 1];
    const uint8_t sector = record[kFirstEntry + 2] & 0x3F;
    const uint16_t cylinder =
        static_cast<uint16_t>(record[kFirstEntry + 3] | (record[kFirstEntry + 2] & 0xC0) << 2);
    const uint32_t linear = LittleEndian32(record, kFirstEntry + 8);
    const uint32_t perCylinder = uint32_t{disk.heads} * disk.sectors;

    const bool chsInGeometry =
        sector >= 1 && sector <= disk.sectors && head < disk.heads && cylinder < disk.cylinders;
    if (chsInGeometry) {
        const uint32_t chsLinear =
            cylinder * perCylinder + head * uint32_t{disk.sectors} + sector - 1;
        if (linear == 0 || chsLinear == linear)
            return ChsAddress{cylinder, head, sector};
    }
    if (linear == 0 || linear / perCylinder >= disk.cylinders)
        return std::nullopt;
    return ChsAddress{static_cast<uint16_t>(linear / perCylinder),
                      static_cast<uint8_t>(linear % perCylinder / disk.sectors),
                      static_cast<uint8_t>(linear % disk.sectors + 1)};
}

}  // namespace zrvo::install
