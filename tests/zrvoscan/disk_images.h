// Small, freshly formatted FAT images for the boot checks: a 1.44 MB diskette
// and a hard disk with one FAT16 partition, with a volume label (none when it is
// empty) and serial.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zrvoscan_test {

inline constexpr uint32_t kPartitionStart = 63;  // LBA of the hard disk's first partition
inline constexpr uint16_t kHeads = 16;
inline constexpr uint16_t kSectorsPerTrack = 63;

std::vector<uint8_t> FloppyImage(const std::string& label, uint32_t serial);
// partitionSectors above 65,535 make a disk that only the large-disk absolute read reaches.
std::vector<uint8_t> HardDiskImage(const std::string& label, uint32_t serial,
                                   uint32_t partitionSectors = 32768);

// Copies bytes over the image at a byte offset.
void Place(std::vector<uint8_t>& image, size_t at, std::span<const uint8_t> bytes);

}  // namespace zrvoscan_test
