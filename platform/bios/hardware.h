// The machine's hardware behind the BIOS services: disk images as BIOS units and
// FAT drives, the 1 MiB address space, CMOS, the resident sensor and the restart
// state. The machine builds it once from its MachineConfig; the services in
// bios.h, memory.h and the sensor call reach it through CurrentHardware().
#pragma once

#include <memory>

#include "platform/drives/drive.h"
#include "platform/machine_config.h"

namespace platform {

struct Hardware;
struct HardwareDeleter {
    void operator()(Hardware* hardware) const;
};
using HardwarePtr = std::unique_ptr<Hardware, HardwareDeleter>;

// Opens every disk image the config names, builds the memory and CMOS and reads the
// state file. Throws MachineError ("FILE: fault") for an image that cannot be used.
HardwarePtr BuildHardware(const MachineConfig& config);

// The FAT drive for drive index (0 = A:) whose DriveConfig is of kind Image.
// Throws MachineError for not-FAT, FAT32, a damaged BPB or a missing partition.
// Null, with a line in Hardware::notices, for a partition on a disk whose
// partition record has no signature (unless the machine starts on that drive).
std::unique_ptr<Drive> MakeImageDrive(Hardware& hardware, const MachineConfig& config, int drive);

// Called once the machine is current and its drives exist, before the program runs:
// a pending restart becomes a fresh boot here (AUTOEXEC.BAT decides the sensor).
void StartHardware(Hardware& hardware);
// Called after the program ended (also by exit or restart): writes the state file.
void StopHardware(Hardware& hardware);

// The running machine's hardware (implemented beside Machine).
Hardware& CurrentHardware();

}  // namespace platform
