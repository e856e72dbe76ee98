// A disk image file as a run of 512-byte sectors: sector I/O that reaches the file
// at once, the BIOS cylinder/head/sector geometry and its arithmetic, and the MBR
// partition table. Every CHS computation of the machine happens here.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/machine_config.h"

namespace platform {

constexpr uint32_t kSectorSize = 512;

// A host file as the file system knows it: device and inode, the same for every
// name of the file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file a path leads to (links followed); nullopt and error
// set ("cannot open: ...") when there is none.
std::optional<FileIdentity> IdentifyFile(const std::filesystem::path& path, std::string& error);

// An image is this machine's while it runs: opened for writing, it is locked
// (flock, exclusive) so that programs that honour the lock wait or refuse, and
// before every write the file is checked to be as this machine left it (size
// and modification time, which the machine stamps to the nanosecond after each
// of its own writes). A change by someone else seen at the start of a drive
// call is read again (Refresh); one seen only at a write ends the program with
// MachineError and nothing more is written, so the other's change is never
// overwritten.
class DiskImage {
  public:
    // Opens the image for reading and, when writable, for writing too (and locks
    // it). nullptr and error set ("cannot open: ...", "in use by another program")
    // when the file cannot be used.
    static std::unique_ptr<DiskImage> Open(const std::filesystem::path& path, bool writable,
                                           std::string& error);
    ~DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    const FileIdentity& Identity() const { return identity_; }
    bool Writable() const { return writable_; }
    // Whole sectors in the file (a partial last sector is not counted).
    uint32_t SectorCount() const { return sectorCount_; }

    // Reads count sectors from lba; false when they are not all inside the image.
    bool Read(uint32_t lba, uint32_t count, std::span<uint8_t> out) const;
    // Writes whole sectors (data.size() a multiple of 512) straight to the file.
    bool Write(uint32_t lba, std::span<const uint8_t> data);

    // Byte-granular forms of the same, for file data inside clusters.
    bool ReadBytes(uint64_t offset, std::span<uint8_t> out) const;
    bool WriteBytes(uint64_t offset, std::span<const uint8_t> data);

    // Counts every write and every change by others that Refresh noticed; a reader
    // that caches sectors compares it with the value it saw after its own last
    // write to notice writes made by someone else.
    uint64_t Generation() const { return generation_; }
    // Looks whether another program changed the file since this machine last
    // wrote or refreshed it; true (Generation and OutsideChanges moved on) when it
    // did, and what is cached of the image must be read again.
    bool Refresh();
    uint64_t OutsideChanges() const { return outsideChanges_; }
    // Stops every further write: what this machine holds of the image no longer
    // matches it. Throws MachineError "PATH: why" unless an exception is on its way.
    void Conflict(const std::string& why);

    const DiskGeometry& Geometry() const { return geometry_; }
    void SetGeometry(const DiskGeometry& geometry) { geometry_ = geometry; }
    // BIOS address (sector counted from 1) to linear sector; nullopt outside the geometry.
    std::optional<uint32_t> ChsToLba(uint16_t cylinder, uint8_t head, uint8_t sector) const;

  private:
    DiskImage() = default;
    // The file as this machine last left it.
    struct Seen {
        int64_t size = 0;
        int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
        bool operator==(const Seen&) const = default;
    };
    std::optional<Seen> Look() const;
    // After a write of ours: the modification time to the nanosecond (a write by
    // anyone else sets the host's coarser clock), and what the file now looks like.
    void Stamp();
    bool WriteAllowed();

    std::filesystem::path path_;
    FileIdentity identity_;
    int fd_ = -1;
    bool writable_ = false;
    bool conflict_ = false;
    uint32_t sectorCount_ = 0;
    uint64_t generation_ = 0;
    uint64_t outsideChanges_ = 0;
    Seen seen_;
    DiskGeometry geometry_;
};

// One entry of the MBR's primary partition table.
struct Partition {
    uint8_t status = 0;  // 0x80 active
    uint8_t type = 0;
    uint32_t firstSector = 0;
    uint32_t sectorCount = 0;
    // The CHS fields as stored: start and end (cylinder, head, sector).
    uint16_t startCylinder = 0, endCylinder = 0;
    uint8_t startHead = 0, endHead = 0, startSector = 0, endSector = 0;
};

// The four primary entries of a master boot record (unused ones have type 0);
// nullopt when sector 0 carries no 55AA signature.
std::optional<std::array<Partition, 4>> ReadPartitionTable(std::span<const uint8_t> mbr);

// The standard geometry of a floppy image of this many bytes (160K to 2.88M).
std::optional<DiskGeometry> FloppyGeometry(uint64_t bytes);

// The heads and sectors per track that make every CHS field of the table agree
// with its linear sectors; nullopt when no geometry does.
std::optional<DiskGeometry> GeometryFromPartitions(std::span<const Partition> partitions,
                                                   uint32_t totalSectors);

// Hard-disk geometry: the partition table's, else 16 heads and 63 sectors; cylinders
// from the image size, at most 1024 (the BIOS's limit).
DiskGeometry HardDiskGeometry(const DiskImage& image);

// A run of sectors of an image (a partition, or a whole floppy) as its own disk.
struct Volume {
    std::shared_ptr<DiskImage> image;
    uint32_t firstSector = 0;
    uint32_t sectorCount = 0;

    bool Read(uint32_t sector, uint32_t count, std::span<uint8_t> out) const;
    bool Write(uint32_t sector, std::span<const uint8_t> data) const;
    bool ReadBytes(uint64_t offset, std::span<uint8_t> out) const;
    bool WriteBytes(uint64_t offset, std::span<const uint8_t> data) const;
};

}  // namespace platform
