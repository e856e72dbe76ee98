// Where the boot record of a hard disk's first partition lies, as the first
// entry of its partition record gives it: the entry's cylinder/head/sector
// start where those fields address the same sector as its linear start (every
// disk partitioned the DOS way), else the linear start in the disk's geometry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/bios.h"

namespace zrvo::install {

struct ChsAddress {
    uint16_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 1;
    bool operator==(const ChsAddress&) const = default;
};

// nullopt when the record has no signature or its first entry no usable start.
std::optional<ChsAddress> FirstPartitionBootAddress(std::span<const uint8_t, 512> partitionRecord,
                                                    const platform::bios::DriveParameters& disk);

}  // namespace zrvo::install
