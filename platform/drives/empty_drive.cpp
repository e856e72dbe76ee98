// The empty diskette drive.
#include "platform/drives/empty_drive.h"

namespace platform {

// Describes the drive as removable FAT12 with media byte F0h, leaving label and serial unset.
DriveInfo EmptyDrive::Info() {
    DriveInfo info;
    info.removable = true;
    info.remote = config_.remote;
    info.mediaDescriptor = 0xF0;
    info.sectorsPerCluster = 1;
    info.fileSystem = "FAT12   ";
    return info;
}

}  // namespace platform
