// CheckBootSector: which BIOS unit a target's drive stands on, the heading with
// the volume and serial in the record file, the retried BIOS reads, and the
// announcement of a boot-sector virus.
#include <optional>
#include <string>

#include "engine/engine.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "scan-common/dos_boot_sector.h"
#include "scan-common/key_wait.h"
#include "scan-common/volume_label.h"
#include "zrvoscan/scan_run.h"

namespace zrvoscan {

using namespace platform;

namespace {

// Checks the boot areas of the disk behind the run's current target. The drive letter of
// currentPath selects a BIOS unit, the unit is reset, and the sector read into the run's shared
// buffer goes to the engine. A floppy gets one scan; a hard disk gets two, first the partition
// record and then the DOS boot sector. A hit is stored as a find, if the caller gathers them, and
// then announced in the record file or on the console.
constexpr uint8_t kHardDisk = 0x80;
constexpr uint8_t kFixedDiskMedia = 0xF8;
enum BiosFunction : uint8_t { kReset = 0x00, kReadSectors = 0x02 };

// DOS drive number (A: = 1) of a drive letter.
uint8_t DriveNumber(char letter) {
    // Expects an upper-case letter: 'C' gives 67 - 65 + 1 = 3.
    return static_cast<uint8_t>(letter - 'A' + 1);
}

bool IsHardDiskDrive(char letter) {
    dos::AllocationInfo info;
    // A drive whose allocation data can't be had counts as no hard disk, so CheckBootSector leaves
    // it out.
    if (Failed(dos::GetAllocationInfo(DriveNumber(letter), info)))
        return false;
    return info.mediaDescriptor == kFixedDiskMedia;
}

// Up to 6 attempts, ending at the first success; the status of the last one.
uint8_t BiosDiskRetry(uint8_t function, uint8_t unit, uint8_t head, uint16_t cylinder,
                      uint8_t sectorNumber, std::span<uint8_t> buffer) {
    uint8_t status = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        // A reset uses only the unit; the other arguments matter to a read, which fetches one
        // sector.
        status = function == kReset ? bios::DiskReset(unit)
                                    : bios::DiskRead(unit, cylinder, head, sectorNumber, 1, buffer);
        if (status == bios::kDiskOk)
            break;
    }
    return status;
}

// Call it only in report mode, since run.record is used without a test.
void WriteRecordHeading(ScanRun& run, char letter) {
    run.record->Printf("\n");
    run.record->Printf("Verifying BOOT sector of Disk %c:", letter);
    if (const std::optional<std::string> label = scan_common::VolumeLabel(letter))
        run.record->Printf(", %s : %-11.11s", "Volume", label->c_str());
    dos::MediaInfo media;
    // DOS keeps volume serials from version 4 on. The high word is printed first, each half
    // zero-filled: 0x0012ABCD becomes 0012-ABCD.
    if (!Failed(dos::GetMediaInfo(DriveNumber(letter), media)) && dos::GetVersion().major >= 4)
        run.record->Printf(" , %s : %4.4X-%4.4X", "Serial", unsigned{media.serial >> 16},
                           unsigned{media.serial & 0xFFFF});
    run.record->Printf("\n");
}

// Only the console branch waits for a key, so a run in report mode goes on unattended.
void ReportBootInfection(ScanRun& run) {
    PadVirusName(run.virusName);
    if (run.ReportMode()) {
        run.record->Printf("\n");
        run.record->Printf(" ... Found Virus ");
        run.record->Printf(" %s ", run.virusName.data());
        run.record->Printf(" in boot sector (or partition table).");
        run.record->Printf("\n\n");
        return;
    }
    console::Printf("\n\r\a");
    console::Printf(" ... Found Virus ");
    console::Printf(" %s ", run.virusName.data());
    console::Printf(" in boot sector (or partition table).");
    console::Printf("\n    Press any key to continue.");
    scan_common::WaitForAnyKey();
    console::Printf("\n\r\n\r");
}

void ScanSector(ScanRun& run, char letter, bool partitionRecord) {
    std::span<const uint8_t, 512> sector(run.sector.sector);
    if (engine::ScanBootSector(sector, run.virusName) == 0)
        return;
    // The find must be stored before ReportBootInfection, which pads virusName in place with
    // blanks.
    if (run.finds != nullptr)
        run.finds->boot.push_back({letter, partitionRecord, run.virusName.data()});
    ReportBootInfection(run);
}

}  // namespace

void CheckBootSector(ScanRun& run) {
    char letter = run.currentPath.empty() ? '\0' : run.currentPath[0];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    uint8_t unit = 0;
    if (letter == 'A') {
        unit = 0;
    } else if (letter == 'B') {
        unit = 1;
    } else if (letter >= 'C' && letter <= 'Z' && IsHardDiskDrive(letter)) {
        // Each letter from C to Z that passes the test maps to this one unit, the first hard disk
        // in BIOS numbering.
        unit = kHardDisk;
    } else {
        // Leaves before any heading is written, so such a target shows no trace of a boot check.
        return;
    }

    if (run.ReportMode())
        WriteRecordHeading(run, letter);
    console::Printf("\n\r");
    console::Printf("Verifying BOOT sector of Disk %c:", letter);
    console::Printf("\n\r");

    if (BiosDiskRetry(kReset, unit, 0, 0, 0, run.sector.sector) != bios::kDiskOk)
        return;
    // Cylinder 0, head 0, sector 1 is the disk's first sector: the boot sector on a floppy, the
    // partition record on a hard disk.
    BiosDiskRetry(kReadSectors, unit, 0, 0, 1, run.sector.sector);
    ScanSector(run, letter, unit == kHardDisk);
    if (unit == kHardDisk) {
        // Clears the partition record out of the shared buffer, so that its bytes can't be scanned
        // a second time as the boot sector.
        run.sector.sector.fill(0);
        scan_common::ReadDosBootSector(run.sector);
        ScanSector(run, letter, false);
    }
}

}  // namespace zrvoscan
