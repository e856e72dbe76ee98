// The BIOS parameter block of a FAT12/FAT16 boot sector and the volume layout it
// implies. A boot sector that does not describe a usable FAT12 or FAT16 volume is
// refused with a reason, never read on a guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

// The fields of a FAT12/FAT16 boot sector, by byte offset (words and dwords are
// little-endian).
namespace bpb {
constexpr size_t kJump = 0;             // EBh or E9h: a jump over the BPB
constexpr size_t kBytesPerSector = 11;  // word
constexpr size_t kSectorsPerCluster = 13;
constexpr size_t kReservedSectors = 14;  // word
constexpr size_t kFatCount = 16;
constexpr size_t kRootEntries = 17;       // word
constexpr size_t kSmallSectorCount = 19;  // word; 0: the dword at kLargeSectorCount
constexpr size_t kMedia = 21;
constexpr size_t kSectorsPerFat = 22;     // word
constexpr size_t kSectorsPerTrack = 24;   // word
constexpr size_t kHeads = 26;             // word
constexpr size_t kHiddenSectors = 28;     // dword
constexpr size_t kLargeSectorCount = 32;  // dword
// The extended BPB, present when kExtendedSignature holds 29h.
constexpr size_t kExtendedSignature = 38;
constexpr uint8_t kExtended = 0x29;
constexpr size_t kSerial = 39;      // dword
constexpr size_t kLabel = 43;       // 11 characters
constexpr size_t kFileSystem = 54;  // 8 characters
}  // namespace bpb

// The fields of a 32-byte directory entry, by byte offset.
namespace dirent {
constexpr size_t kSize = 32;
constexpr size_t kName = 0;  // 8 + 3 characters, blank-padded; first byte E5h: deleted
constexpr size_t kAttributes = 11;
constexpr size_t kTime = 22;      // word
constexpr size_t kDate = 24;      // word
constexpr size_t kCluster = 26;   // word: the first cluster, 0 for none
constexpr size_t kFileSize = 28;  // dword
}  // namespace dirent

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
