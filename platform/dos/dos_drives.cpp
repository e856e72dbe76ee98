// The DOS drive services: current drive (0Eh, 19h), allocation information (1Ch),
// free space (36h), IOCTL removable and remote (4408h, 4409h), media information (69h).
#include <algorithm>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_call.h"
#include "platform/machine/machine_state.h"

namespace platform::dos {
namespace {

// The drive's medium is there (an empty drive raises its critical error here).
DosError FreeOf(MachineState& state, uint8_t index, uint32_t& freeClusters) {
    // Asking for the free clusters is what reaches the medium. GetAllocationInfo and GetMediaInfo
    // make this call for that effect alone and drop the count; GetFreeSpace also uses the number.
    return CallDrive(state, index, false,
                     [&] { return state.drives[index]->FreeClusters(freeClusters); });
}

}  // namespace

uint8_t GetCurrentDrive() {
    MachineState& state = CurrentState();
    state.CheckBreak();
    return state.currentDrive;
}

// A drive that does not exist is not reported as an error: the current drive stays as it was, and
// the caller learns this only by asking GetCurrentDrive. Drives count from 0 for A.
uint8_t SetCurrentDrive(uint8_t drive) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    if (drive < state.drives.size() && state.drives[drive])
        state.currentDrive = drive;
    // The result is a count of drive letters, not an index. A configured last drive of 'E' gives
    // 5, and a drive present at index 7 (H) raises it to 8.
    int last = state.config.lastDrive - 'A' + 1;
    for (size_t i = 0; i < state.drives.size(); ++i)
        if (state.drives[i])
            last = std::max(last, static_cast<int>(i) + 1);
    return static_cast<uint8_t>(last);
}

DosError GetAllocationInfo(uint8_t drive, AllocationInfo& info) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    uint8_t index = 0;
    if (DosError e = DriveIndex(state, drive, index); Failed(e))
        return e;
    // This first look only decides whether the drive is remote, before its medium is needed.
    DriveInfo about = state.drives[index]->Info();
    if (about.remote)
        return DosError::InvalidDrive;  // a network drive has no FAT to describe
    uint32_t freeClusters = 0;
    if (DosError e = FreeOf(state, index, freeClusters); Failed(e))
        return e;
    // Read again now that FreeOf has reached the medium, so the figures are those the drive gives
    // after that access.
    about = state.drives[index]->Info();
    info.sectorsPerCluster = about.sectorsPerCluster;
    info.bytesPerSector = about.bytesPerSector;
    // The field has 16 bits. Without the cap, 70000 clusters would wrap to 4464; with it they read
    // as 65535.
    info.clusters = static_cast<uint16_t>(std::min<uint32_t>(about.totalClusters, 0xFFFF));
    info.mediaDescriptor = about.mediaDescriptor;
    return DosError::None;
}

DosError GetFreeSpace(uint8_t drive, FreeSpace& info) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    uint8_t index = 0;
    if (DosError e = DriveIndex(state, drive, index); Failed(e))
        return e;
    uint32_t freeClusters = 0;
    if (DosError e = FreeOf(state, index, freeClusters); Failed(e))
        return e;
    DriveInfo about = state.drives[index]->Info();
    info.sectorsPerCluster = about.sectorsPerCluster;
    info.bytesPerSector = about.bytesPerSector;
    info.totalClusters = static_cast<uint16_t>(std::min<uint32_t>(about.totalClusters, 0xFFFF));
    // Both counts are capped separately, so a large drive can show 65535 for total and free alike.
    info.freeClusters = static_cast<uint16_t>(std::min<uint32_t>(freeClusters, 0xFFFF));
    return DosError::None;
}

DosError IsRemovable(uint8_t drive, bool& removable) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    uint8_t index = 0;
    if (DosError e = DriveIndex(state, drive, index); Failed(e))
        return e;
    DriveInfo about = state.drives[index]->Info();
    // A remote drive gets an error rather than an answer, and removable keeps whatever the caller
    // had in it.
    if (about.remote)
        return DosError::InvalidFunction;
    removable = about.removable;
    return DosError::None;
}

DosError IsRemote(uint8_t drive, uint16_t& attributes) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    uint8_t index = 0;
    if (DosError e = DriveIndex(state, drive, index); Failed(e))
        return e;
    // Local drives answer with their block device's attribute word (generic IOCTL,
    // open/close and 32-bit sectors); the redirector sets bit 12.
    attributes = state.drives[index]->Info().remote ? 0x1000 : 0x0842;
    return DosError::None;
}

DosError GetMediaInfo(uint8_t drive, MediaInfo& info) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    uint8_t index = 0;
    if (DosError e = DriveIndex(state, drive, index); Failed(e))
        return e;
    if (state.drives[index]->Info().remote)
        return DosError::InvalidFunction;
    uint32_t freeClusters = 0;
    if (DosError e = FreeOf(state, index, freeClusters); Failed(e))
        return e;
    DriveInfo about = state.drives[index]->Info();
    info.infoLevel = 0;
    // A drive without a serial number reports 0, which a caller cannot tell from a real serial of
    // 0.
    info.serial = about.serial.value_or(0);
    // The medium's own label wins over the drive's general one; "NO NAME" stands in when neither
    // is set.
    std::string label = about.mediaLabel ? *about.mediaLabel : about.label.value_or("NO NAME");
    // The field is fixed at 11 characters with no closing zero. resize pads or cuts as needed:
    // "DISK1" gains six spaces, and a longer label loses its end.
    label.resize(11, ' ');
    std::memcpy(info.volumeLabel, label.data(), 11);
    std::string system = about.fileSystem;
    system.resize(8, ' ');
    std::memcpy(info.fileSystem, system.data(), 8);
    return DosError::None;
}

}  // namespace platform::dos
