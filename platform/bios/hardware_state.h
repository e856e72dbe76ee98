// The Hardware record: what the BIOS disk, memory, CMOS, sensor and restart
// services act on. Private to platform/; built by BuildHardware.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bios/address_space.h"
#include "platform/bios/hardware.h"
#include "platform/bios/memory_layout.h"
#include "platform/drives/disk_image.h"
#include "platform/sensor.h"

namespace platform {

struct BiosUnit {
    std::shared_ptr<DiskImage> image;  // null: a drive with no diskette
    bool writeProtected = false;
};

struct Hardware {
    // One open file per image file, however many names lead to it (symbolic or
    // hard links): two caches of one file would overwrite each other's changes.
    std::map<FileIdentity, std::shared_ptr<DiskImage>> images;
    std::array<std::shared_ptr<DiskImage>, 26> driveImages;  // the image of each image drive
    std::map<uint8_t, BiosUnit> units;                       // 0, 1, 0x80, 0x81, ...
    std::array<DriveConfig::Kind, 26> driveKinds{};
    std::array<std::optional<Volume>, 26> volumes;  // the FAT volume of each image drive
    AddressSpace memory;                            // kAddressSpace bytes
    memory::Layout layout;
    std::array<uint8_t, 128> cmos{};
    std::filesystem::path stateFile;  // empty: the state lives in memory only
    MachineRecord record;
    bool sensorSetPending = false;     // a set call awaits its INT 12h
    std::vector<std::string> notices;  // what the machine left out at its start, one line each

    void SaveRecord() const;
};

}  // namespace platform
