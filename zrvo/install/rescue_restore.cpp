// The rescue-disk restore: the rescue file is bound to the machine by its two
// CMOS disk-type bytes; the partition record goes back first, the first
// partition's boot record only when that succeeded.
#include <cctype>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "scan-common/partition_start.h"
#include "zrvo/install/install.h"
#include "zrvo/install/rescue_file.h"
#include "zrvo/shell/display.h"
#include "zrvo/shell/shell.h"

namespace zrvo::install {

namespace {

namespace ps = platform::screen;
namespace bios = platform::bios;
using platform::console::ConsolePrintf;

constexpr uint8_t kFirstHardDisk = 0x80;

void WaitForEnter() {
    while (ReadKey() != key::kEnter) {
    }
}

bool WriteRecords(const RescueRecords& records) {
    // The boot record goes to the first partition's start as the saved partition
    // record gives it (on disks aligned at 1 MiB that is not cylinder 0, sector 1
    // of the entry's head), known before anything is written.
    platform::DiskGeometry disk;
    scan_common::ChsAddress boot;
    if (bios::GetDriveParameters(kFirstHardDisk, disk) != bios::kDiskOk ||
        !scan_common::FirstPartitionStart(records.partitionRecord, disk, boot))
        return false;
    if (bios::DiskWrite(kFirstHardDisk, 0, 0, 1, 1, records.partitionRecord) != bios::kDiskOk)
        return false;
    return bios::DiskWrite(kFirstHardDisk, boot.cylinder, boot.head, boot.sector, 1,
                           records.bootRecord) == bios::kDiskOk;
}

void Restore(RescueRecords& records) {
    for (;;) {
        ps::ClearWindow();
        ConsolePrintf("\n\rPlease insert rescue disk into drive A:");
        ConsolePrintf("\n\r Press [ENTER] to rescue the hard disk.");
        if (ReadKey() == key::kEnter)
            break;
        Beep();
    }
    if (ReadRescueFile(records) != RescueRead::Read) {
        ConsolePrintf("\n\rRead rescue disk error, Press any key to return.");
        Beep();
        ReadKey();
        return;
    }
    ps::ClearWindow();
    if (bios::ReadCmos(0x19) != records.cmosTypes[0] ||
        bios::ReadCmos(0x1A) != records.cmosTypes[1]) {
        ConsolePrintf("\n\rCurrent hard disk type and rescue disk do not match.");
        ConsolePrintf("\n\rPress [ENTER] to return to main menu.");
        WaitForEnter();
        return;
    }
    ConsolePrintf("Zorvo will restore original Partition Record from");
    ConsolePrintf("\n\r Rescue disk to hard disk. This function should be used");
    ConsolePrintf("\n\r ONLY when your hard disk is damaged.");
    ConsolePrintf("\n\r Are you sure (Y/N)?");
    const ps::Position answer = ps::CursorInWindow();
    int choice = 0;
    while (choice != 'Y' && choice != 'N') {
        ps::MoveCursor(answer);
        const uint16_t key = ReadKey();
        choice = std::toupper(key & 0xFF);
        ConsolePrintf("%c", choice);
    }
    if (choice == 'N')
        return;
    ps::ClearWindow();
    if (!WriteRecords(records)) {
        ConsolePrintf("\n\rWrite Hard disk error.");
        ConsolePrintf("\n\rPress [ENTER] to return to main menu.");
        Beep();
    } else {
        ConsolePrintf("\n\rRestore Partition and Boot Sector Record completed.");
        ConsolePrintf("\n\rPress [ENTER] to return to main menu.");
    }
    WaitForEnter();
}

}  // namespace

void RescueRestore(shell::ShellState& state) {
    RescueRecords records;
    OpenOutputBox(state.screen);
    ps::SetWindow(ps::Rect{8, 16, 74, 20});
    Restore(records);
    SetFullScreenWindow();
    ParkCursor();
}

}  // namespace zrvo::install
