// The first partition's start from its partition table entry (offset 446 of
// the partition record: type at +4, CHS start at +1..+3, linear start at +8).
#include "scan-common/partition_start.h"

namespace scan_common {

namespace {

constexpr size_t kFirstEntry = 446;

bool InGeometry(const ChsAddress& at, const platform::DiskGeometry& g) {
    return at.sector >= 1 && at.sector <= g.sectors && at.head < g.heads &&
           at.cylinder < g.cylinders;
}

uint32_t Linear(const ChsAddress& at, const platform::DiskGeometry& g) {
    return (uint32_t{at.cylinder} * g.heads + at.head) * g.sectors + at.sector - 1;
}

}  // namespace

bool FirstPartitionStart(std::span<const uint8_t, 512> partitionRecord,
                         const platform::DiskGeometry& geometry, ChsAddress& start) {
    const uint8_t* entry = partitionRecord.data() + kFirstEntry;
    if (entry[4] == 0 || geometry.heads == 0 || geometry.sectors == 0)
        return false;
    // The top byte is widened before its shift, since moving a value of 80h or more up 24 places
    // would reach the sign bit of int.
    const uint32_t lba = static_cast<uint32_t>(entry[8] | entry[9] << 8 | entry[10] << 16 |
                                               static_cast<uint32_t>(entry[11]) << 24);
    ChsAddress chs;
    chs.head = entry[1];
    chs.sector = entry[2] & 0x3F;
    // The cylinder has ten bits, the upper two kept in bits 6 and 7 of the sector byte: C1h
    // followed by FFh gives cylinder 1023, sector 1.
    chs.cylinder = static_cast<uint16_t>((entry[2] & 0xC0) << 2 | entry[3]);
    // A linear start of 0 offers nothing to compare with, so the CHS start then stands alone.
    if (InGeometry(chs, geometry) && (lba == 0 || Linear(chs, geometry) == lba)) {
        start = chs;
        return true;
    }
    if (lba == 0)
        return false;
    // With 16 heads and 63 sectors a cylinder holds 1008, and linear 2048 becomes cylinder 2, head
    // 0, sector 33.
    const uint32_t perCylinder = uint32_t{geometry.heads} * geometry.sectors;
    ChsAddress fromLba;
    fromLba.cylinder = static_cast<uint16_t>(lba / perCylinder);
    fromLba.head = static_cast<uint8_t>(lba / geometry.sectors % geometry.heads);
    fromLba.sector = static_cast<uint8_t>(lba % geometry.sectors + 1);
    // The 32-bit quotient is tested because the cylinder stored above may have lost its upper bits
    // in the cast.
    if (lba / perCylinder >= geometry.cylinders)
        return false;
    start = fromLba;
    return true;
}

}  // namespace scan_common
