// CheckBootSector: the partition record and C:'s DOS boot sector of the first hard
// disk, or the boot sector of diskette A: or B:, each read once; a find is
// announced and waits for a key.
#include "engine/engine.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "scan-common/dos_boot_sector.h"
#include "scan-common/key_wait.h"
#include "zrvo/scan/checks.h"

namespace zrvo {

using namespace platform;

namespace {

constexpr uint8_t kHardDisk = 0x80;
constexpr int kNoCheck = -1;

// The BIOS unit of the target's drive, or kNoCheck.
int UnitOf(std::string_view targetPath) {
    if (targetPath.size() >= 2 && targetPath[1] == ':') {
        switch (targetPath[0]) {
            case 'A':
            case 'a':
                return 0;
            case 'B':
            case 'b':
                return 1;
            case 'C':
            case 'c':
                return kHardDisk;
            default:
                return kNoCheck;
        }
    }
    constexpr uint8_t kDriveC = 2;
    return dos::GetCurrentDrive() == kDriveC ? kHardDisk : kNoCheck;
}

void ClearBuffer(scan_common::SectorBuffer& buffer) {
    buffer.sector.fill(0);
    buffer.packet = {};
}

bool ScanSector(ScanState& state) {
    std::span<const uint8_t, 512> sector(state.sector.sector);
    state.virusName.fill('\0');
    if (engine::ScanBootSector(sector, state.virusName) == 0)
        return false;
    const char* name = state.virusName.data();
    const char* where = " in boot sector (or partition table).";
    state.Report("\n\n%s%s%s", "Found Virus ", name, where);
    console::ConsolePrintf("\n\r\n\r%s%s%s", "Found Virus ", name, where);
    console::ConsolePrintf("\n\r%s", "    Press any key to continue.");
    scan_common::WaitForAnyKey();
    console::ConsolePrintf("\n\r\n\r");
    return true;
}

}  // namespace

bool CheckBootSector(ScanState& state, std::string_view targetPath) {
    const int unit = UnitOf(targetPath);
    if (unit == kNoCheck)
        return false;
    const char* disk = unit == 0 ? "A:\n\r" : unit == 1 ? "B:\n\r" : "C:\n\r";
    console::ConsolePrintf("\n\r%s", "Scanning Boot Sector of Disk ");
    console::ConsolePrintf("%s", disk);

    const auto biosUnit = static_cast<uint8_t>(unit);
    bios::DiskReset(biosUnit);
    if (biosUnit == kHardDisk) {
        // The partition record goes into the buffer as it stands; a failed read
        // leaves the previous contents for the engine.
        bios::DiskRead(kHardDisk, 0, 0, 1, 1, state.sector.sector);
        if (ScanSector(state))
            return true;
        ClearBuffer(state.sector);
        scan_common::ReadDosBootSector(state.sector);
        return ScanSector(state);
    }
    ClearBuffer(state.sector);
    bios::DiskRead(biosUnit, 0, 0, 1, 1, state.sector.sector);
    return ScanSector(state);
}

}  // namespace zrvo
