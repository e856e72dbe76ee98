// Where the first partition of a hard disk begins, as its partition table entry
// gives it: the entry's cylinder/head/sector start when that is an address on
// the disk and agrees with the entry's linear start, else the linear start in
// the disk's geometry. On a disk partitioned the DOS way this is cylinder 0,
// the entry's head, sector 1; on a disk aligned at 1 MiB it is sector 2048.
// The rescue file maker reads the boot record there and the rescue restore
// writes it back there.
#pragma once

#include <cstdint>
#include <span>

#include "platform/machine_config.h"

namespace scan_common {

struct ChsAddress {
    uint16_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 1;  // from 1
};

// False when the first entry is empty or neither of its starts is an address
// that the BIOS disk service can reach in this geometry.
bool FirstPartitionStart(std::span<const uint8_t, 512> partitionRecord,
                         const platform::DiskGeometry& geometry, ChsAddress& start);

}  // namespace scan_common
