// Plain records shared by the DOS services and the drive backends.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// File attribute bits as DOS keeps them in a directory entry.
enum Attribute : uint8_t {
    kReadOnly = 0x01,
    kHidden = 0x02,
    kSystem = 0x04,
    kVolumeLabel = 0x08,
    kDirectory = 0x10,
    kArchive = 0x20,
};

// DOS packed date (bits 15-9 year-1980, 8-5 month, 4-0 day) and
// time (bits 15-11 hour, 10-5 minute, 4-0 seconds/2).
struct DosStamp {
    uint16_t date = 0;
    uint16_t time = 0;
};

struct DosDate {
    uint16_t year = 1980;
    uint8_t month = 1;
    uint8_t day = 1;
    uint8_t dayOfWeek = 0;  // 0 = Sunday
};

struct DosTime {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t hundredths = 0;
};

// One directory entry as a drive lists it.
struct DirEntry {
    std::string name;  // 8.3 DOS name, upper case, "NAME.EXT" or "NAME" (label: up to 11 chars)
    uint8_t attributes = 0;
    DosStamp stamp;
    uint32_t size = 0;
};

// A segment:offset address in the real-mode address space.
struct FarPointer {
    uint16_t segment = 0;
    uint16_t offset = 0;
    constexpr uint32_t Linear() const { return (uint32_t{segment} << 4) + offset; }
};

}  // namespace platform
