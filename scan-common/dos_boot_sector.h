// The sector buffer of the boot checks and the read of drive C:'s DOS boot sector.
#pragma once

#include <array>
#include <cstdint>

#include "platform/bios.h"

namespace scan_common {

// 512 bytes of sector, followed by the request packet of the large-disk absolute read.
struct SectorBuffer {
    std::array<uint8_t, 512> sector{};
    platform::bios::DiskIoPacket packet;
};

// Absolute read of logical sector 0 of C:; when the small form fails, the large-disk
// form. Returns true when the last read failed.
bool ReadDosBootSector(SectorBuffer& buffer);

}  // namespace scan_common
