// The interface every drive backend implements (host folder, FAT image, empty
// removable drive). Paths here are already resolved by the DOS layer: absolute
// within the drive, upper case, '\'-separated, no '.' or '..' ("\\" is the root,
// "\\DIR\\FILE.EXT" a file). The DOS layer does the rest (handles, current
// directories, wildcards, critical errors) the same way for every backend.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_types.h"

namespace platform {

class DiskImage;

// An open file of a drive; closed when destroyed.
class DriveFile {
  public:
    virtual ~DriveFile() = default;
    // Reads at offset; count receives the bytes read (short at the end of the file).
    virtual DosError ReadAt(uint32_t offset, std::span<uint8_t> buffer, uint32_t& count) = 0;
    // Writes at offset, growing the file (a gap reads as zeros); count < size: disk full.
    virtual DosError WriteAt(uint32_t offset, std::span<const uint8_t> data, uint32_t& count) = 0;
    virtual DosError SetLength(uint32_t length) = 0;
    virtual uint32_t Length() const = 0;
    virtual DosError GetStamp(DosStamp& stamp) = 0;
    virtual DosError SetStamp(DosStamp stamp) = 0;
    // Makes what was written durable in the backing store (called at close).
    virtual DosError Flush() = 0;
    // The program closes a file it opened for reading: true when the file can
    // serve a reopen by the same path a moment later (Reopen), so that the DOS
    // layer keeps it for that moment instead of letting it go.
    virtual bool KeepForReopen() { return false; }
    // The program opens the file it closed a moment ago for reading again: true
    // when the file may serve it (nothing changed through the drive since), as a
    // disk cache would.
    virtual bool Reopen() { return false; }
};

struct DriveInfo {
    bool removable = false;
    bool remote = false;
    bool readOnly = false;
    uint8_t mediaDescriptor = 0xF8;
    uint16_t bytesPerSector = 512;
    uint8_t sectorsPerCluster = 1;
    uint32_t totalClusters = 0;
    std::optional<std::string> label;  // up to 11 characters: the volume-label entry
    // The label function 69h gives: the boot sector's copy on a FAT volume (which
    // may differ from the entry); unset: label.
    std::optional<std::string> mediaLabel;
    std::optional<uint32_t> serial;
    std::string fileSystem = "FAT16   ";  // 8 characters, for function 69h
};

class Drive {
  public:
    virtual ~Drive() = default;

    virtual DriveInfo Info() = 0;
    virtual DosError FreeClusters(uint32_t& freeClusters) = 0;

    // Every entry of a directory in DOS order: in subdirectories "." and ".." first;
    // volume-label entries included (with kVolumeLabel). PathNotFound when dir is no directory.
    virtual DosError List(std::string_view dir, std::vector<DirEntry>& entries) = 0;
    // One entry by path; FileNotFound / PathNotFound as DOS distinguishes them.
    virtual DosError Stat(std::string_view path, DirEntry& entry) = 0;

    virtual DosError OpenFile(std::string_view path, bool write,
                              std::unique_ptr<DriveFile>& file) = 0;
    // Creates a new file or truncates an existing one (read-only existing: AccessDenied).
    virtual DosError CreateFile(std::string_view path, uint8_t attributes,
                                std::unique_ptr<DriveFile>& file) = 0;
    virtual DosError DeleteFile(std::string_view path) = 0;
    virtual DosError Rename(std::string_view from, std::string_view to) = 0;
    virtual DosError SetAttributes(std::string_view path, uint8_t attributes) = 0;
    virtual DosError MakeDirectory(std::string_view path) = 0;
    virtual DosError RemoveDirectory(std::string_view path) = 0;

    // The disk image behind the drive, for INT 25h; nullptr for folder drives.
    virtual DiskImage* Image() { return nullptr; }
};

}  // namespace platform
