// The BIOS parameter block of a FAT12/FAT16 boot sector and the volume layout it
// implies. A boot sector that does not describe a usable FAT12 or FAT16 volume is
// refused with a reason, never read on a guess.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

struct FatLayout {
    uint8_t sectorsPerCluster = 1;
    uint16_t reservedSectors = 1;
    uint8_t fatCount = 2;
    uint16_t rootEntries = 0;
    uint32_t totalSectors = 0;
    uint8_t media = 0xF8;
    uint16_t sectorsPerFat = 0;
    uint16_t sectorsPerTrack = 0;
    uint16_t heads = 0;
    uint32_t hiddenSectors = 0;
    std::optional<uint32_t> serial;  // extended BPB (signature 0x29) only
    std::string bpbLabel;            // extended BPB label, 11 characters
    std::string fileSystem;          // extended BPB type, 8 characters

    int fatBits = 12;
    uint32_t rootSector = 0;  // first sector of the root directory
    uint32_t rootSectors = 0;
    uint32_t dataSector = 0;  // first sector of cluster 2
    uint32_t clusterCount = 0;

    uint32_t ClusterBytes() const { return uint32_t{sectorsPerCluster} * 512; }
    uint32_t ClusterSector(uint32_t cluster) const {
        return dataSector + (cluster - 2) * sectorsPerCluster;
    }
};

// Fills layout from the volume's first sector; returns "" or the reason for refusing
// ("not a FAT file system", "FAT32 is not supported", "damaged boot sector: ...").
std::string ParseBootSector(std::span<const uint8_t> sector, uint32_t volumeSectors,
                            FatLayout& layout);

}  // namespace platform
