// Checks of the BIOS parameter block: everything the FAT code later relies on
// (sizes, positions, cluster count) is verified here once.
#include "platform/drives/fat_boot_sector.h"
#include "platform/little_endian.h"

#include <bit>

namespace platform {

// Reads the parameter block into a local FatLayout, rejects it at the first value that cannot be
// right, derives the positions of the root directory and data area, and hands the result over once
// the checks have passed. A refused sector thus leaves the caller's layout as it was. The order
// matters: later divisions and subtractions rely on the earlier checks.
std::string ParseBootSector(std::span<const uint8_t> b, uint32_t volumeSectors, FatLayout& layout) {
    if (b.size() < 512)
        return "not a FAT file system";
    // A DOS boot sector starts with a jump over the BPB; without one (and without
    // a plausible BPB) the sector is something else altogether.
    bool jump = b[bpb::kJump] == 0xEB || b[bpb::kJump] == 0xE9;
    uint16_t bytesPerSector = le::Get16(b, bpb::kBytesPerSector);
    uint8_t perCluster = b[bpb::kSectorsPerCluster];
    if (!jump || (bytesPerSector != 512 && bytesPerSector != 1024 && bytesPerSector != 2048 &&
                  bytesPerSector != 4096))
        return "not a FAT file system";
    if (bytesPerSector != 512)
        return "sectors of " + std::to_string(bytesPerSector) + " bytes are not supported";
    FatLayout l;
    l.sectorsPerCluster = perCluster;
    l.reservedSectors = le::Get16(b, bpb::kReservedSectors);
    l.fatCount = b[bpb::kFatCount];
    l.rootEntries = le::Get16(b, bpb::kRootEntries);
    uint16_t small = le::Get16(b, bpb::kSmallSectorCount);
    l.media = b[bpb::kMedia];
    l.sectorsPerFat = le::Get16(b, bpb::kSectorsPerFat);
    l.sectorsPerTrack = le::Get16(b, bpb::kSectorsPerTrack);
    l.heads = le::Get16(b, bpb::kHeads);
    l.hiddenSectors = le::Get32(b, bpb::kHiddenSectors);
    uint32_t large = le::Get32(b, bpb::kLargeSectorCount);
    l.totalSectors = small != 0 ? small : large;

    if (perCluster == 0 || !std::has_single_bit(perCluster))
        return "damaged boot sector: " + std::to_string(perCluster) + " sectors per cluster";
    if (l.reservedSectors == 0)
        return "damaged boot sector: no reserved sectors";
    if (l.fatCount == 0 || l.fatCount > 4)
        return "damaged boot sector: " + std::to_string(l.fatCount) + " FAT copies";
    // Must come before the next test: a FAT32 volume has zero in both fields and would otherwise
    // be reported as damaged.
    if (l.sectorsPerFat == 0 && l.rootEntries == 0)
        return "FAT32 is not supported";
    if (l.sectorsPerFat == 0)
        return "damaged boot sector: no sectors per FAT";
    // Sixteen 32-byte entries fill a sector, so a multiple of 16 makes the division for
    // rootSectors exact.
    if (l.rootEntries == 0 || l.rootEntries % 16 != 0)
        return "damaged boot sector: " + std::to_string(l.rootEntries) + " root entries";
    if (l.media < 0xF0 && l.media != 0xED)
        return "damaged boot sector: media descriptor " + std::to_string(l.media);
    if (l.totalSectors == 0)
        return "damaged boot sector: no sectors";
    if (l.totalSectors > volumeSectors)
        return "damaged boot sector: " + std::to_string(l.totalSectors) + " sectors on a disk of " +
               std::to_string(volumeSectors);

    // With 1 reserved sector, 2 FATs of 9 sectors and 224 root entries, the root starts at sector
    // 19, takes 14 sectors, and data starts at 33.
    l.rootSector = l.reservedSectors + uint32_t{l.fatCount} * l.sectorsPerFat;
    l.rootSectors = uint32_t{l.rootEntries} * dirent::kSize / 512;
    l.dataSector = l.rootSector + l.rootSectors;
    if (l.dataSector >= l.totalSectors)
        return "damaged boot sector: no room for data";
    // A remainder too small for a cluster is left unused; 2880 sectors with data from 33 give 2847
    // clusters of one sector.
    l.clusterCount = (l.totalSectors - l.dataSector) / perCluster;
    if (l.clusterCount == 0)
        return "damaged boot sector: no clusters";
    if (l.clusterCount >= 65525)
        return "FAT32 is not supported";
    // The cluster count alone decides the width: 4084 clusters are FAT12, 4085 are FAT16. The type
    // text in the boot sector has no say.
    l.fatBits = l.clusterCount < 4085 ? 12 : 16;
    // Entries 0 and 1 stand for no cluster, hence the 2 added below. Nine FAT sectors give 9 *
    // 4096 / 12 = 3072 entries, enough for 2847 clusters.
    uint64_t fatEntries = uint64_t{l.sectorsPerFat} * 512 * 8 / l.fatBits;
    if (fatEntries < l.clusterCount + 2)
        return "damaged boot sector: FAT too small for " + std::to_string(l.clusterCount) +
               " clusters";

    if (b[bpb::kExtendedSignature] == bpb::kExtended) {
        l.serial = le::Get32(b, bpb::kSerial);
        l.bpbLabel.assign(reinterpret_cast<const char*>(&b[bpb::kLabel]), 11);
        l.fileSystem.assign(reinterpret_cast<const char*>(&b[bpb::kFileSystem]), 8);
    }
    if (l.fileSystem.empty() || l.fileSystem.compare(0, 3, "FAT") != 0)
        l.fileSystem = l.fatBits == 12 ? "FAT12   " : "FAT16   ";
    layout = l;
    return "";
}

}  // namespace platform
