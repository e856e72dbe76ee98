// The DOS services (INT 21h and companions) that the suite's programs call.
// Every call has DOS's visible behaviour on every drive backend: DOS paths
// ('\' or '/'), current drive and directories, DOS error codes as results.
// A pending Ctrl-C/Ctrl-Break reaches the program at any of these calls while
// break checking is on (see program.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/dos_types.h"

namespace platform::dos {

using Handle = uint16_t;
constexpr Handle kStdin = 0;
constexpr Handle kStdout = 1;
constexpr Handle kStderr = 2;

// Open modes (function 3Dh, AL): access in bits 0-2; sharing bits are accepted and ignored.
enum OpenMode : uint8_t { kOpenRead = 0, kOpenWrite = 1, kOpenReadWrite = 2 };

// Seek origins (function 42h, AL).
enum SeekOrigin : uint8_t { kSeekSet = 0, kSeekCurrent = 1, kSeekEnd = 2 };

// --- files (3Ch-42h, 43h, 56h, 57h, 5Bh) ---
DosError Open(std::string_view path, uint8_t mode, Handle& handle);
// Creates or truncates (3Ch); attributes as DOS takes them (read-only, hidden, system, archive).
DosError Create(std::string_view path, uint8_t attributes, Handle& handle);
// Creates only when no such file exists (5Bh): FileExists otherwise.
DosError CreateNew(std::string_view path, uint8_t attributes, Handle& handle);
DosError Close(Handle handle);
// Reads up to buffer.size() bytes (at most 65535); count receives what was read (0 at the end).
DosError Read(Handle handle, std::span<uint8_t> buffer, uint16_t& count);
// Writes data (at most 65535 bytes); a zero-length write sets the file's length to the
// position, as DOS does. count < size means the disk is full; a length that does not
// fit on the disk is AccessDenied (the file keeps its length).
DosError Write(Handle handle, std::span<const uint8_t> data, uint16_t& count);
DosError Seek(Handle handle, int32_t offset, uint8_t origin, uint32_t& position);
// Convenience over Seek + zero-length Write.
DosError SetLength(Handle handle, uint32_t length);
DosError Delete(std::string_view path);
DosError Rename(std::string_view from, std::string_view to);  // may move within a drive
DosError GetAttributes(std::string_view path, uint8_t& attributes);
DosError SetAttributes(std::string_view path, uint8_t attributes);
DosError GetFileStamp(Handle handle, DosStamp& stamp);
DosError SetFileStamp(Handle handle, DosStamp stamp);
// Is the handle a device (CON, NUL, standard streams) rather than a file (IOCTL 4400h)?
bool IsDevice(Handle handle);

// --- directories (39h-3Bh, 47h) ---
DosError MakeDirectory(std::string_view path);
DosError RemoveDirectory(std::string_view path);
DosError ChangeDirectory(std::string_view path);
// drive: 0 = default, 1 = A:, ...; directory without drive and leading '\' ("" for the root).
DosError GetCurrentDirectory(uint8_t drive, std::string& directory);

// --- drives (0Eh, 19h, 1Ch, 36h, 4408h, 4409h, 69h) ---
uint8_t GetCurrentDrive();               // 0 = A:
uint8_t SetCurrentDrive(uint8_t drive);  // 0 = A:; returns the number of drives (lastdrive)

struct AllocationInfo {
    uint8_t sectorsPerCluster = 0;
    uint16_t bytesPerSector = 0;
    uint16_t clusters = 0;
    uint8_t mediaDescriptor = 0;
};
// drive: 0 = default, 1 = A:. Fails (InvalidDrive) for unknown and remote drives.
DosError GetAllocationInfo(uint8_t drive, AllocationInfo& info);

struct FreeSpace {
    uint16_t sectorsPerCluster = 0;
    uint16_t freeClusters = 0;
    uint16_t bytesPerSector = 0;
    uint16_t totalClusters = 0;
};
DosError GetFreeSpace(uint8_t drive, FreeSpace& info);

// IOCTL 4408h: removable = true for removable media. Errors as DOS gives them
// (InvalidDrive; InvalidFunction for a remote drive).
DosError IsRemovable(uint8_t drive, bool& removable);
// IOCTL 4409h: the device attribute word in DX; bit 12 (0x1000) set for a remote drive.
DosError IsRemote(uint8_t drive, uint16_t& attributes);

// Function 69h subfunction 00h information block. On a FAT volume the serial, label
// and file system type are the boot sector's (the label entry may say otherwise).
struct MediaInfo {
    uint16_t infoLevel = 0;
    uint32_t serial = 0;
    char volumeLabel[11] = {};
    char fileSystem[8] = {};
};
DosError GetMediaInfo(uint8_t drive, MediaInfo& info);  // drive: 0 = default, 1 = A:

// --- find first / next (4Eh, 4Fh) ---
// The 43-byte record that DOS writes to the DTA. The reserved bytes hold the
// search's own state, so nested searches with records of their own never disturb
// each other.
struct FindRecord {
    uint8_t reserved[21] = {};
    uint8_t attribute = 0;
    DosStamp stamp;
    uint32_t size = 0;
    char name[13] = {};  // zero-terminated 8.3 name
};
// attributeMask as DOS takes it: hidden, system and directory entries only when asked for;
// kVolumeLabel alone finds the volume label.
DosError FindFirst(std::string_view spec, uint8_t attributeMask, FindRecord& record);
DosError FindNext(FindRecord& record);

// Fully qualified name (60h): upper case, '.' and '..' resolved, "X:\..." form.
// Fails with InvalidDrive for an unknown drive, PathNotFound for a malformed path.
DosError Truename(std::string_view path, std::string& full);

// --- system (2Ah-2Dh, 30h, 33h) ---
struct Version {
    uint8_t major = 6;
    uint8_t minor = 22;
};
Version GetVersion();
DosDate GetDate();
DosTime GetTime();
// Function 33h: never a break point itself, as under DOS.
bool GetBreakChecking();
void SetBreakChecking(bool on);
// Function 59h: the error behind the last failed call; after a critical error that the
// handler failed (FailOnInt24) this is the drive's fault (NotReady, WriteProtect, ...).
DosError GetExtendedError();

// --- character I/O (02h, 06h-09h, 0Bh) ---
// Display string (09h): written to standard output as it stands (no '$' needed).
void DisplayString(std::string_view text);
// Is a key waiting (0Bh)? Counts as a keyboard poll (see keyboard.h).
bool KeyAvailable();
// Character input without echo (08h): waits; an extended key gives 0, then its scan code.
uint8_t ReadChar();

// --- the private sensor call and its DOS fallback ---
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};
// INT 21h with AX = 3300h: DOS's get-break-state, unless a resident sensor answers.
void Int21Function33(Registers& regs);

// --- INT 28h idle ---
void Idle();

}  // namespace platform::dos
