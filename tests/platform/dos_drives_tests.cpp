// The DOS drive and system services: allocation and free space, IOCTL, media
// information, current drive, version, date and time.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using namespace platform::dos;
using zorvo::testing::TempDir;
using zorvo::testing::TestMachine;

// Checks the drive-level calls against one layout of folder drives: a removable A: with a label
// and serial, a plain C: and a remote N:. ThreeDrives owns the temporary directories and the
// configuration naming them, so each drive test builds it before the TestMachine, and the
// directories outlive the machine. The calls take drive numbers and no machine, so a TestMachine
// must exist first. Most count 0 as the current drive and 1 as A:, while the current-drive calls
// and config.drives count A: as 0.
struct ThreeDrives {
    TempDir a, c, n;
    MachineConfig config;
    ThreeDrives() {
        config.drives[0].kind = DriveConfig::Kind::Folder;
        config.drives[0].path = a.path();
        config.drives[0].removable = true;
        config.drives[0].label = "ZORVO";
        config.drives[0].serial = 0x1234ABCD;
        config.drives[2].kind = DriveConfig::Kind::Folder;
        config.drives[2].path = c.path();
        config.drives[13].kind = DriveConfig::Kind::Folder;
        config.drives[13].path = n.path();
        config.drives[13].remote = true;
        // E: lies below N: on purpose, so the drive count returned by SetCurrentDrive can show
        // which of the two decides it.
        config.lastDrive = 'E';
        config.start = "C:\\";
    }
};

TEST(DosDrives, AllocationInformationAndFreeSpace) {
    ThreeDrives drives;
    TestMachine m(drives.config);
    AllocationInfo info;
    // Drive 0 is the current drive, C: from config.start, so it gives the fixed-disk descriptor;
    // removable A: gives 0xF0.
    ASSERT_EQ(GetAllocationInfo(0, info), DosError::None);
    EXPECT_EQ(info.mediaDescriptor, 0xF8);
    EXPECT_EQ(info.bytesPerSector, 512);
    EXPECT_GT(info.clusters, 0);
    ASSERT_EQ(GetAllocationInfo(1, info), DosError::None);
    EXPECT_EQ(info.mediaDescriptor, 0xF0);
    EXPECT_EQ(GetAllocationInfo(14, info), DosError::InvalidDrive);  // remote
    EXPECT_EQ(GetAllocationInfo(2, info), DosError::InvalidDrive);   // no B:
    FreeSpace space;
    ASSERT_EQ(GetFreeSpace(3, space), DosError::None);
    EXPECT_EQ(space.bytesPerSector, 512);
    EXPECT_LE(space.freeClusters, space.totalClusters);
    EXPECT_GT(space.totalClusters, 0);
    // Free space is answered for the remote drive, although allocation information is refused for
    // it just above.
    EXPECT_EQ(GetFreeSpace(14, space), DosError::None);
    EXPECT_EQ(GetFreeSpace(26, space), DosError::InvalidDrive);
}

TEST(DosDrives, IoctlRemovableAndRemoteGiveDosAnswers) {
    ThreeDrives drives;
    TestMachine m(drives.config);
    bool removable = false;
    EXPECT_EQ(IsRemovable(1, removable), DosError::None);
    EXPECT_TRUE(removable);
    EXPECT_EQ(IsRemovable(3, removable), DosError::None);
    EXPECT_FALSE(removable);
    // A remote drive exists but has no answer here, hence InvalidFunction; a drive that is not
    // there gives InvalidDrive.
    EXPECT_EQ(IsRemovable(14, removable), DosError::InvalidFunction);
    EXPECT_EQ(IsRemovable(2, removable), DosError::InvalidDrive);
    uint16_t attributes = 0;
    EXPECT_EQ(IsRemote(14, attributes), DosError::None);
    EXPECT_EQ(attributes & 0x1000, 0x1000);
    EXPECT_EQ(IsRemote(3, attributes), DosError::None);
    EXPECT_EQ(attributes & 0x1000, 0);
    // 5 is E:, which is within lastDrive but has no drive configured, so it is still invalid.
    EXPECT_EQ(IsRemote(5, attributes), DosError::InvalidDrive);
}

TEST(DosDrives, MediaInformationCarriesSerialAndLabel) {
    ThreeDrives drives;
    TestMachine m(drives.config);
    MediaInfo info;
    ASSERT_EQ(GetMediaInfo(1, info), DosError::None);
    EXPECT_EQ(info.serial, 0x1234ABCDu);
    // The label is a fixed field of 11 bytes padded with spaces: five letters and six blanks. The
    // explicit length avoids relying on a terminating zero.
    EXPECT_EQ(std::string(info.volumeLabel, 11), "ZORVO      ");
    EXPECT_EQ(std::string(info.fileSystem, 8), "FAT16   ");
    ASSERT_EQ(GetMediaInfo(3, info), DosError::None);
    EXPECT_EQ(std::string(info.volumeLabel, 11), "NO NAME    ");
    EXPECT_EQ(GetMediaInfo(14, info), DosError::InvalidFunction);
    EXPECT_EQ(GetMediaInfo(2, info), DosError::InvalidDrive);
}

TEST(DosDrives, CurrentDriveAndLastDrive) {
    ThreeDrives drives;
    TestMachine m(drives.config);
    EXPECT_EQ(GetCurrentDrive(), 2);
    // N: is index 13, so the count is 13 + 1 = 14, not the 5 that E: alone would give.
    EXPECT_EQ(SetCurrentDrive(0), 14);  // lastdrive E, but N: exists
    EXPECT_EQ(GetCurrentDrive(), 0);
    SetCurrentDrive(1);  // no B: the current drive stays
    EXPECT_EQ(GetCurrentDrive(), 0);
    // Each drive keeps its own current directory.
    ASSERT_EQ(MakeDirectory("C:\\WORK"), DosError::None);
    ASSERT_EQ(ChangeDirectory("C:\\WORK"), DosError::None);
    std::string dir;
    // A: is current by now, so 0 asks for A:. Changing the directory on C: moved neither A:'s
    // directory nor the current drive.
    EXPECT_EQ(GetCurrentDirectory(0, dir), DosError::None);
    EXPECT_EQ(dir, "");
    EXPECT_EQ(GetCurrentDirectory(3, dir), DosError::None);
    EXPECT_EQ(dir, "WORK");
    std::string full;
    // Without a backslash after the colon the name is relative to C:'s own directory, even while
    // A: is current.
    EXPECT_EQ(Truename("C:FILE", full), DosError::None);
    EXPECT_EQ(full, "C:\\WORK\\FILE");
}

TEST(DosSystem, VersionClockAndBreakState) {
    TestMachine m;
    Version version = GetVersion();
    EXPECT_EQ(version.major, 6);
    EXPECT_EQ(version.minor, 22);
    DosDate date = GetDate();
    EXPECT_EQ(date.year, 1992);
    EXPECT_EQ(date.month, 3);
    EXPECT_EQ(date.day, 7);
    EXPECT_EQ(date.dayOfWeek, 6);  // a Saturday
    DosTime time = GetTime();
    EXPECT_EQ(time.hour, 9);
    EXPECT_EQ(time.minute, 5);
    EXPECT_EQ(time.second, 3);
    EXPECT_FALSE(GetBreakChecking());
    SetBreakChecking(true);
    EXPECT_TRUE(GetBreakChecking());
    Registers regs;
    // AH 33h with AL 0 asks for the break state, which comes back in DL; the mask drops DH.
    regs.ax = 0x3300;
    Int21Function33(regs);
    EXPECT_EQ(regs.dx & 0xFF, 1);
    DisplayString("Zorvo\r\n");
    EXPECT_EQ(m.Stdout(), "Zorvo\r\n");
}

}  // namespace
