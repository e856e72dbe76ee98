// The rescue file A:\ZRVO.RES: the first hard disk's partition record, the boot
// record of its first partition and the two CMOS disk-type bytes of the machine
// it was made on, in that order (1026 bytes; anything after them is ignored).
#pragma once

#include <array>
#include <cstdint>

namespace zrvo::install {

struct RescueRecords {
    std::array<uint8_t, 512> partitionRecord{};
    std::array<uint8_t, 512> bootRecord{};
    std::array<uint8_t, 2> cmosTypes{};  // registers 0x19 and 0x1A
};

enum class RescueRead : int { Read = 0, CannotOpen = 1, Short = 2 };

// Reads A:\ZRVO.RES into records; the file is closed in every case it was opened.
RescueRead ReadRescueFile(RescueRecords& records);

}  // namespace zrvo::install
