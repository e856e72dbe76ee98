// Builds FAT floppy and partitioned hard-disk images for tests and the demo with
// the real tools (mkfs.fat, sfdisk, mtools), and reads them back with mtools and
// fsck.fat. Failures throw std::runtime_error with the tool's own message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace images {

struct ImageFile {
    std::string path;           // DOS path in the volume: "DIR\\FILE.EXT"
    std::string contents;       // bytes, any values
    uint8_t attributes = 0x20;  // read-only 01, hidden 02, system 04, archive 20
    uint16_t date = 0;          // DOS date and time of the file; 0: 1992-03-07 09:05:02
    uint16_t time = 0;
};

struct FileSystem {
    uint32_t sizeKb = 1440;                // floppy: the image size; partition: its size
    int fatBits = 0;                       // 12 or 16; 0 lets mkfs.fat choose
    std::string label;                     // empty: no volume label
    std::optional<uint32_t> serial;        // default 0x1234ABCD
    uint8_t sectorsPerCluster = 0;         // 0: mkfs.fat's choice
    uint16_t rootEntries = 0;              // 0: mkfs.fat's choice
    std::vector<std::string> directories;  // made before the files, parents first
    std::vector<ImageFile> files;
};

// A floppy image whose whole file is the volume (standard sizes get their BIOS
// geometry and media descriptor).
void MakeFloppyImage(const std::filesystem::path& image, const FileSystem& fs);

struct PartitionSpec {
    uint32_t sizeKb = 0;  // 0: the rest of the disk
    uint8_t type = 0x06;
    bool active = false;
    std::optional<FileSystem> fileSystem;  // formatted when set (its sizeKb is ignored)
    bool zeroSectors = false;  // the table entry then claims 0 sectors (a damaged table)
};

struct HardDisk {
    uint32_t sizeKb = 20 * 1024;
    uint32_t firstSector = 63;  // 2048 for a disk aligned as today's tools align it
    std::vector<PartitionSpec> partitions;  // primary partitions 1 to 4, in order
};

// An MBR disk: the first partition starts at firstSector, each next one where the
// previous ends. Returns the first sector and sector count of each partition.
struct Extent {
    uint32_t firstSector = 0;
    uint32_t sectorCount = 0;
};
std::vector<Extent> MakeHardDiskImage(const std::filesystem::path& image, const HardDisk& disk);

// Adds directories and files to an existing volume at byteOffset of the image.
void AddFiles(const std::filesystem::path& image, uint64_t byteOffset, const FileSystem& fs);

// Damages a tree the way a broken disk can: the directory entry at entryPath (a
// directory, made when missing) is pointed at the first cluster of the directory
// targetPath, so that the tree loops back on itself.
void LoopDirectory(const std::filesystem::path& image, uint64_t byteOffset,
                   const std::string& entryPath, const std::string& targetPath);

// Links the last cluster of dosPath's chain back to its first, in every FAT copy:
// a chain that loops.
void LoopChain(const std::filesystem::path& image, uint64_t byteOffset, const std::string& dosPath);

// Marks the last cluster of dosPath's chain free, in every FAT copy: a chain that
// runs into a cluster the FAT says nobody holds.
void FreeLastCluster(const std::filesystem::path& image, uint64_t byteOffset,
                     const std::string& dosPath);

// What mtools reads back: the bytes of one file, and a directory listing (mdir -a).
std::string ReadFile(const std::filesystem::path& image, uint64_t byteOffset,
                     const std::string& dosPath);
std::string ListDirectory(const std::filesystem::path& image, uint64_t byteOffset,
                          const std::string& dosPath);

// fsck.fat -n on the volume; returns its exit status, output in report.
int CheckFileSystem(const std::filesystem::path& image, const Extent& volume, std::string& report);

struct ToolResult {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};
// Runs a host tool with arguments (no shell) and input on standard input.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& input = "");

}  // namespace images
