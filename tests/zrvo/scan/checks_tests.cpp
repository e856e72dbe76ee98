// The memory and boot-sector checks of the first run: low memory examined, the
// announcements with their waits, the C: boot sector left when the partition
// record is infected, and boot checks for A:, B: and C: only.
#include <gtest/gtest.h>

#include "disk_images.h"
#include "menu_scan_machine.h"
#include "platform/dos.h"
#include "zrvo/scan/checks.h"
#include "zrvo/scan/run_scan.h"

namespace zrvo_scan_test {
namespace {

// Console lines end in LF CR, in that order. The report strings use a bare LF and pass through
// CrLf before they are compared, so the two headers cannot be built from one constant.
const std::string kWindowHeader = "\n\r" + kTitle + "\n\r\n\rScanning for known viruses.\n\r";
const std::string kReportHeader = kDateLine +
                                  "\nVolume label : MYDISK      , Serial number : 1A2B-3C4D\n\n" +
                                  kTitle + "\n\nScanning for known viruses.\n";

// Returns the 12 bytes at 3Eh to 49h of the infected sector instead of the whole sector. The tests
// put them at the same offset of an image's own sector, so the disk parameters below 3Eh and the
// partition table at 1BEh stay as the image has them.
std::vector<uint8_t> BootBody() {
    const std::vector<uint8_t> sector = zrvoscan_test::BootInfectedSector();
    return {sector.begin() + 0x3E, sector.begin() + 0x3E + 12};
}

// An infected file lies on C: as well, yet the expected screen text and report stop at the memory
// find, which shows that the walk is not reached after it.
TEST(CheckMemory, VirusInLowMemoryEndsTheRunWithTheRebootAdvice) {
    MenuScanMachine machine;
    machine.WriteFile('C', "X.COM", AlphaInfectedCom());
    zrvo::ScanOptions options = Options("C:\\");
    const MenuRun run = machine.Run(
        [&] {
            LayOutMemory(0x2000);  // below the first memory block
            zrvo::ScanState state;
            EXPECT_EQ(zrvo::RunScan(state, options), -1);
            // The next run checks memory again.
            EXPECT_FALSE(state.memoryAndBootChecked);
        },
        "x ENTER");
    // The progress stands at 0 because the body lies below the first block. The x typed ahead of
    // ENTER leaves no trace in this text.
    EXPECT_EQ(run.console, kWindowHeader + MemoryProgress(0) +
                               "\n\r\n\rFound Virus Test.Resident in memory."
                               "\n\r   Reboot the system from a clean, write protected"
                               "\n\r   system diskette and then re-run Virus Scan."
                               "\n\r   Press [ENTER] to continue ..\n\r\r");
    EXPECT_EQ(run.out, "\a");
    // The report ends with the find line: the advice to reboot goes to the screen alone, and no
    // summary follows.
    EXPECT_EQ(machine.ReadFile('C', "ZRVO.RPT"),
              CrLf(kReportHeader + "\nScanning memory  ...\n\nFound Virus Test.Resident in "
                                   "memory."));
}

TEST(CheckMemory, VirusInTheTopWindowIsFoundAfterTheBlocks) {
    MenuScanMachine machine;
    const MenuRun run = machine.Run(
        [&] {
            // 90000h is 576K, so the body begins 1K below the end of that window.
            LayOutMemory(0x90000);  // the window ending at 577K
            zrvo::ScanState state;
            EXPECT_TRUE(zrvo::CheckMemory(state));
        },
        "ENTER");
    // Only the text ahead of the find is compared, and it must show the progress all the way up to
    // 577K.
    EXPECT_EQ(run.console.substr(0, run.console.find("\n\r\n\rFound")), MemoryProgress(577));
}

TEST(CheckBootSector, OnlyDrivesABAndCAreChecked) {
    struct Case {
        const char* target;
        char current;  // the current drive
        const char* heading;
    };
    // A letter in the target decides, in either case. Without one the current drive does: "\DOS"
    // on C: is checked as C:, while "DOS" on P: is not checked at all. An empty heading means that
    // nothing may be printed.
    const Case cases[] = {
        {"A:\\", 'P', "A:"}, {"b:", 'P', "B:"},    {"c:\\DOS", 'P', "C:"},
        {"D:\\", 'C', ""},   {"\\DOS", 'C', "C:"}, {"DOS", 'P', ""},
    };
    for (const Case& c : cases) {
        MenuScanMachine machine;
        machine.Folder('D');
        const MenuRun run = machine.Run([&] {
            // DOS numbers drives from 0 for A:, so 'C' gives 2.
            platform::dos::SetCurrentDrive(static_cast<uint8_t>(c.current - 'A'));
            zrvo::ScanState state;
            EXPECT_FALSE(zrvo::CheckBootSector(state, c.target)) << c.target;
        });
        const std::string heading =
            *c.heading == '\0'
                ? ""
                : std::string("\n\rScanning Boot Sector of Disk ") + c.heading + "\n\r";
        EXPECT_EQ(run.console, heading) << c.target;
    }
}

TEST(CheckBootSector, HardDiskFindInThePartitionRecordLeavesTheBootSector) {
    struct Case {
        const char* name;
        bool partitionRecord;
        bool bootSector;
    };
    const Case cases[] = {
        {"partition record", true, false},
        {"C: boot sector", false, true},
        {"both: announced once", true, true},
    };
    for (const Case& c : cases) {
        MenuScanMachine machine;
        std::vector<uint8_t> image = zrvoscan_test::HardDiskImage("MYDISK", 0x1A2B3C4D);
        // Offset 3Eh of the image's first sector is the partition record, and the same offset from
        // kPartitionStart * 512 is the boot sector of C:. The second case shows that the boot
        // sector is reached when the partition record holds no body.
        if (c.partitionRecord)
            zrvoscan_test::Place(image, 0x3E, BootBody());
        if (c.bootSector)
            zrvoscan_test::Place(image, zrvoscan_test::kPartitionStart * 512 + 0x3E, BootBody());
        machine.AttachImage('C', image, 1);
        machine.config.drives[2].label = "MYDISK";
        machine.config.drives[2].serial = 0x1A2B3C4D;
        const MenuRun run = machine.Run(
            [&] {
                zrvo::ScanState state;
                // The finds are written to P:, since C: is the attached image in this test.
                state.report = platform::TextStream::Open("P:\\FINDS.TXT", "w");
                EXPECT_TRUE(zrvo::CheckBootSector(state, "C:\\")) << c.name;
                state.report->Close();
            },
            "SPACE");
        // One text serves the three cases because the message names both places. With both sectors
        // infected, a second announcement would make the comparison fail.
        EXPECT_EQ(run.console,
                  "\n\rScanning Boot Sector of Disk C:\n\r"
                  "\n\r\n\rFound Virus Boot.Test in boot sector (or partition table)."
                  "\n\r    Press any key to continue.\n\r\n\r")
            << c.name;
        EXPECT_EQ(machine.ReadFile('P', "FINDS.TXT"),
                  CrLf("\n\nFound Virus Boot.Test in boot sector (or partition table)."))
            << c.name;
    }
}

// A diskette has no partition record, so the body goes straight into its first sector. The target
// is given as "a:" and the heading must still show a capital letter.
TEST(CheckBootSector, DisketteFindGoesToTheReport) {
    MenuScanMachine machine;
    std::vector<uint8_t> floppy = zrvoscan_test::FloppyImage("RESCUE", 0x0BAD0001);
    zrvoscan_test::Place(floppy, 0x3E, BootBody());
    machine.AttachImage('A', floppy, 0);
    const MenuRun run = machine.Run(
        [&] {
            zrvo::ScanState state;
            state.report = platform::TextStream::Open("P:\\FINDS.TXT", "w");
            EXPECT_TRUE(zrvo::CheckBootSector(state, "a:"));
            state.report->Close();
        },
        "SPACE");
    EXPECT_EQ(run.console,
              "\n\rScanning Boot Sector of Disk A:\n\r"
              "\n\r\n\rFound Virus Boot.Test in boot sector (or partition table)."
              "\n\r    Press any key to continue.\n\r\n\r");
    EXPECT_EQ(machine.ReadFile('P', "FINDS.TXT"),
              CrLf("\n\nFound Virus Boot.Test in boot sector (or partition table)."));
}

}  // namespace
}  // namespace zrvo_scan_test
