// ReadDosBootSector: INT 25h on drive C:, falling back to the large-disk request
// packet that DOS 4 and later require for partitions above 65,535 sectors.
#include "scan-common/dos_boot_sector.h"

namespace scan_common {

bool ReadDosBootSector(SectorBuffer& buffer) {
    constexpr uint8_t kDriveC = 2;
    if (platform::bios::AbsoluteRead(kDriveC, 1, 0, buffer.sector) == 0)
        return false;
    buffer.packet.startSector = 0;
    buffer.packet.count = 1;
    buffer.packet.buffer = buffer.sector;
    return platform::bios::AbsoluteReadLarge(kDriveC, buffer.packet) != 0;
}

}  // namespace scan_common
