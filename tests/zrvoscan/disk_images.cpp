// FAT images built in code: boot sector with BPB and extended BPB, two FATs, a
// root directory holding the volume label entry; for the hard disk an MBR too.
#include "disk_images.h"

#include <algorithm>
#include <cstring>

namespace zrvoscan_test {

namespace {

// Filled by position in the two image functions, so the order of the fields matters. fileSystem
// must hold 8 characters, padded with spaces, because 8 bytes are copied from it.
struct Format {
    uint16_t sectorsPerCluster;
    uint16_t rootEntries;
    uint32_t totalSectors;
    uint8_t media;
    uint16_t sectorsPerFat;
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint32_t hiddenSectors;
    uint8_t driveNumber;
    const char* fileSystem;
};

// Stores low byte first, whatever the host's byte order, and works at odd offsets such as 0x0B.
// The sector size 512 (0x0200) becomes 00 02.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// Cuts or fills to exactly width characters: "MYDISK" at width 11 gains 5 spaces.
std::string Padded(const std::string& text, size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// Formats a FAT volume of f.totalSectors sectors at volume[0].
void FormatVolume(uint8_t* volume, const Format& f, const std::string& label, uint32_t serial) {
    // The volume must be zeroed beforehand, since fields and entries that stay zero are not
    // written.
    uint8_t* boot = volume;
    boot[0] = 0xEB;
    boot[1] = 0x3C;
    boot[2] = 0x90;
    std::memcpy(boot + 3, "MSDOS5.0", 8);
    Put16(boot + 0x0B, 512);
    boot[0x0D] = static_cast<uint8_t>(f.sectorsPerCluster);
    Put16(boot + 0x0E, 1);  // reserved sectors
    boot[0x10] = 2;         // FATs
    Put16(boot + 0x11, f.rootEntries);
    // A count that fits 16 bits goes to 0x13. A larger one goes to 0x20 and leaves 0x13 zero,
    // which tells DOS to use the 32-bit field.
    if (f.totalSectors < 0x10000)
        Put16(boot + 0x13, static_cast<uint16_t>(f.totalSectors));
    else
        Put32(boot + 0x20, f.totalSectors);
    boot[0x15] = f.media;
    Put16(boot + 0x16, f.sectorsPerFat);
    Put16(boot + 0x18, f.sectorsPerTrack);
    Put16(boot + 0x1A, f.heads);
    Put32(boot + 0x1C, f.hiddenSectors);
    boot[0x24] = f.driveNumber;
    // This signature announces that the serial, label and file system name after it are present.
    boot[0x26] = 0x29;
    Put32(boot + 0x27, serial);
    std::memcpy(boot + 0x2B, Padded(label.empty() ? "NO NAME" : label, 11).data(), 11);
    std::memcpy(boot + 0x36, f.fileSystem, 8);
    boot[0x3E] = 0xCD;  // INT 19h: a harmless boot code stand-in
    boot[0x3F] = 0x19;
    boot[510] = 0x55;
    boot[511] = 0xAA;

    const bool fat16 = std::strcmp(f.fileSystem, "FAT16   ") == 0;
    for (int copy = 0; copy < 2; ++copy) {
        // The FATs follow the one reserved sector: with 9 sectors each, as on the floppy, they
        // start at sectors 1 and 10.
        uint8_t* fat = volume + 512 * (1 + copy * f.sectorsPerFat);
        // The first two entries are reserved and begin with the media byte. They take 3 bytes in
        // FAT12 and 4 in FAT16.
        fat[0] = f.media;
        fat[1] = 0xFF;
        fat[2] = 0xFF;
        if (fat16)
            fat[3] = 0xFF;
    }
    if (label.empty())
        return;  // an unlabelled disk: no label entry in the root
    // The root directory comes right after both FATs, at sector 19 on the floppy.
    uint8_t* root = volume + 512 * (1 + 2 * f.sectorsPerFat);
    std::memcpy(root, Padded(label, 11).data(), 11);
    root[11] = 0x08;  // volume label
}

}  // namespace

std::vector<uint8_t> FloppyImage(const std::string& label, uint32_t serial) {
    const Format f{1, 224, 2880, 0xF0, 9, 18, 2, 0, 0x00, "FAT12   "};
    std::vector<uint8_t> image(size_t{f.totalSectors} * 512, 0);
    FormatVolume(image.data(), f, label, serial);
    return image;
}

std::vector<uint8_t> HardDiskImage(const std::string& label, uint32_t serial,
                                   uint32_t partitionSectors) {
    // The disk is rounded up to whole cylinders, so that its size agrees with the geometry.
    const uint32_t cylinderSectors = uint32_t{kHeads} * kSectorsPerTrack;
    const uint32_t cylinders =
        (kPartitionStart + partitionSectors + cylinderSectors - 1) / cylinderSectors;
    const uint32_t total = cylinders * cylinderSectors;
    std::vector<uint8_t> image(size_t{total} * 512, 0);
    uint8_t* mbr = image.data();
    mbr[0] = 0xFA;  // CLI, HLT: a stand-in for the loader code
    mbr[1] = 0xF4;
    uint8_t* entry = mbr + 0x1BE;
    entry[0] = 0x80;  // active
    // Head 1, sector 1 is the sector numbered kSectorsPerTrack from 0, so kPartitionStart must
    // have that value for both forms of the start to agree.
    entry[1] = 1;     // start: head 1, sector 1, cylinder 0
    entry[2] = 1;
    entry[3] = 0;
    entry[4] = partitionSectors < 0x10000 ? 0x04 : 0x06;  // FAT16, below or above 32 MB
    // The end is given as cylinder, head and sector, with sectors counted from 1. The cylinder has
    // 10 bits, the top two sharing a byte with the sector: cylinder 300 (0x12C) puts 0x40 in
    // entry[6] and 0x2C in entry[7].
    const uint32_t last = kPartitionStart + partitionSectors - 1;
    const uint32_t cylinder = last / (kHeads * kSectorsPerTrack);
    entry[5] = static_cast<uint8_t>((last / kSectorsPerTrack) % kHeads);
    entry[6] = static_cast<uint8_t>((last % kSectorsPerTrack + 1) | ((cylinder >> 2) & 0xC0));
    entry[7] = static_cast<uint8_t>(cylinder);
    Put32(entry + 8, kPartitionStart);
    Put32(entry + 12, partitionSectors);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;

    const uint16_t sectorsPerCluster = 4;
    const uint32_t clusters = partitionSectors / sectorsPerCluster;
    // Each cluster takes 2 bytes, plus two reserved entries; the added 1 covers the remainder. For
    // 20000 sectors: 5000 clusters, 10004 bytes, 20 sectors.
    const auto sectorsPerFat = static_cast<uint16_t>((clusters + 2) * 2 / 512 + 1);
    const Format f{sectorsPerCluster, 512,    partitionSectors, 0xF8, sectorsPerFat,
                   kSectorsPerTrack,  kHeads, kPartitionStart,  0x80, "FAT16   "};
    FormatVolume(image.data() + size_t{kPartitionStart} * 512, f, label, serial);
    return image;
}

// Overwrites in place and never grows the image, so the caller must keep at plus the length of
// bytes within it.
void Place(std::vector<uint8_t>& image, size_t at, std::span<const uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace zrvoscan_test
