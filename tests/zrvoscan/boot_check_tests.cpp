// CheckBootSector in whole runs: which disk a target's drive leads to, the
// heading with volume and serial in the record file, both sectors of a hard
// disk, and the announcement in both modes.
#include <gtest/gtest.h>

#include "disk_images.h"
#include "scan_machine.h"

namespace zrvoscan_test {
namespace {

// kHeader is built from kTitle, and constants of one source file are initialised in order of
// definition, so kTitle has to stay first.
const std::string kTitle = "ZRVOSCAN Version 2.5  Command-line virus scanner";
const std::string kHeader = "\n\r" + kTitle + "\n\r\n\rVerifying for known viruses.\n\r";
const std::string kScreenFind =
    "\n\r\a ... Found Virus  Boot.Test         in boot sector (or partition table)."
    "\n    Press any key to continue.\n\r\n\r";

std::string Heading(char drive) {
    return std::string("\n\rVerifying BOOT sector of Disk ") + drive + ":\n\r";
}

// Takes 12 bytes from 0x3E, where the boot code begins behind the BPB: the jump EB 3C at offset 0
// leads there. Copying only these leaves the label, serial and geometry of the target sector
// intact.
std::vector<uint8_t> BootBody() {
    const std::vector<uint8_t> sector = BootInfectedSector();
    return {sector.begin() + 0x3E, sector.begin() + 0x3E + 12};
}

struct HardDisk {
    bool partitionRecord = false;
    bool bootSector = false;
};

// In the partition record the bytes end at 0x4A, well before the partition table at 0x1BE, so the
// disk can still be mounted. The boot sector copy goes to the same offset in the partition's first
// sector.
void AttachHardDisk(ScanMachine& machine, HardDisk infected) {
    std::vector<uint8_t> image = HardDiskImage("MYDISK", 0x1A2B3C4D);
    if (infected.partitionRecord)
        Place(image, 0x3E, BootBody());
    if (infected.bootSector)
        Place(image, kPartitionStart * 512 + 0x3E, BootBody());
    machine.AttachImage('C', image, 1);
}

// D: is a folder with no sectors of its own, so any find must come from the image behind C:,
// although the heading names D:.
TEST(CheckBootSector, TargetOnAnotherFixedDriveChecksTheFirstHardDisk) {
    struct Case {
        const char* name;
        HardDisk infected;
        int finds;
    };
    const Case cases[] = {
        {"clean", {false, false}, 0},
        {"partition record", {true, false}, 1},
        {"C: boot sector", {false, true}, 1},
        {"both", {true, true}, 2},
    };
    for (const Case& c : cases) {
        ScanMachine machine;
        AttachHardDisk(machine, c.infected);
        machine.Folder('D');
        // Each find waits for one key. Two are supplied for the case with both sectors infected;
        // the other cases leave keys unused.
        const RunResult result = machine.Run("D:\\ /NM", "SPACE SPACE");
        // Finds in boot sectors do not change the exit status; an infected file gives 253, as the
        // network drive test shows.
        EXPECT_EQ(result.status, 0) << c.name;
        std::string expected = kHeader + Heading('D');
        for (int i = 0; i < c.finds; ++i)
            expected += kScreenFind;
        EXPECT_EQ(result.out, expected + "\n\r" + kTitle) << c.name;
    }
}

// A diskette has no partition record, so there is one find and one key.
TEST(CheckBootSector, DisketteTargetReadsUnitZero) {
    ScanMachine machine;
    std::vector<uint8_t> floppy = FloppyImage("RESCUE", 0x0BAD0001);
    Place(floppy, 0x3E, BootBody());
    machine.AttachImage('A', floppy, 0);
    const RunResult result = machine.Run("A:\\ /NM", "ENTER");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kHeader + Heading('A') + kScreenFind + "\n\r" + kTitle);
}

TEST(CheckBootSector, NetworkDriveAndMissingDriveGetNoCheck) {
    ScanMachine machine;
    // Both sectors are infected so that a boot check made by mistake would show up in the output.
    AttachHardDisk(machine, {true, true});
    machine.AttachRemoteFolder('N');
    machine.WriteFile('N', "X.COM", AlphaInfectedCom());
    RunResult result = machine.Run("N:\\ /NM");
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.out,
              kHeader + "\nFound Virus 'Test.Alpha      ' in N:\\X.COM\n\n\r" + "\n\r" + kTitle +
                  "\n\r1 files have been checked.\n\r Found 1 files containing viruses.");

    result = machine.Run("Q: /NM");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kHeader + "\n\r" + kTitle);
}

TEST(CheckBootSector, ReportModeWritesVolumeAndSerialAndWaitsForNoKey) {
    ScanMachine machine;
    AttachHardDisk(machine, {true, true});
    // No keys are scripted. The finds go to the record file instead of the screen, once for the
    // partition record and once for the boot sector.
    const RunResult result = machine.Run("C:\\ /NM /R");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              Heading('C') + "\n\rScanning Files....! Please wait=>( )" + std::string(38, ' '));
    const std::string find =
        "\n ... Found Virus  Boot.Test         in boot sector (or partition table).\n\n";
    EXPECT_EQ(
        machine.ReadFile('P', "ZORIDUZ.RPT"),
        CrLf("\nDATE : 3/7/1992 , TIME : 09:05:03.\n\n" + kTitle +
             "\n\nVerifying for known viruses.\n"
             "\nVerifying BOOT sector of Disk C:, Volume : MYDISK      , Serial : 1A2B-3C4D\n" +
             find + find));
}

// The image has a serial in every case, but under DOS 3.30 none is expected. An empty label leaves
// "NO NAME" in the boot sector and no entry in the root directory, so the empty volume part shows
// that the root entry is what counts.
TEST(CheckBootSector, RecordHeadingHasTheVolumeAndSerialWhereThereAreAny) {
    struct Case {
        const char* label;
        uint8_t dosMajor;
        const char* heading;
    };
    // The volume is padded to 11 characters and the serial part brings its own leading space:
    // "MYDISK" is followed by 5 spaces alone, and by 6 before the comma of a serial.
    const Case cases[] = {
        // The label's name and extension parts joined without the dot.
        {"ABCDEFGHIJK", 6, ", Volume : ABCDEFGHIJK , Serial : 1A2B-3C4D"},
        {"", 6, " , Serial : 1A2B-3C4D"},
        {"MYDISK", 3, ", Volume : MYDISK     "},
        {"", 3, ""},
    };
    for (const Case& c : cases) {
        ScanMachine machine;
        machine.config.dosMajor = c.dosMajor;
        machine.config.dosMinor = c.dosMajor == 3 ? 30 : 22;
        machine.AttachImage('C', HardDiskImage(c.label, 0x1A2B3C4D), 1);
        machine.Run("C:\\ /NM /R");
        EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"),
                  CrLf("\nDATE : 3/7/1992 , TIME : 09:05:03.\n\n" + kTitle +
                       "\n\nVerifying for known viruses.\n"
                       "\nVerifying BOOT sector of Disk C:" +
                       c.heading + "\n"))
            << c.label << " DOS " << int{c.dosMajor};
    }
}

// Both targets lead to the same hard disk, whose one infected sector is therefore announced twice,
// each time waiting for a key.
TEST(CheckBootSector, RunsForEveryTargetAfterTheMemoryCheck) {
    ScanMachine machine;
    AttachHardDisk(machine, {false, true});
    machine.Folder('D');
    const RunResult result = machine.Run("C:\\ D:\\ /NM", "a b");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              kHeader + Heading('C') + kScreenFind + Heading('D') + kScreenFind + "\n\r" + kTitle);
}

}  // namespace
}  // namespace zrvoscan_test
