// A whole installation onto the FAT16 drive C: from the distribution drive A:,
// driven by keys as a person would: the files, their dates, AUTOEXEC.BAT and
// its backup, the end codes of the failures, and a clean file system after.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "install_machine.h"
#include "platform/dos.h"

namespace zrvo_install_test {
namespace {

// Main menu item '1', its item Install, ENTER at the prompt (C: is offered),
// ENTER after the scan's report line, and a key at the reboot prompt.
constexpr std::string_view kInstallKeys = "ENTER ENTER ENTER ENTER SPACE";

// The DOS date and time of a file, as one number.
uint32_t StampOf(const std::string& path) {
    platform::dos::Handle handle = 0;
    if (platform::Failed(platform::dos::Open(path, platform::dos::kOpenRead, handle)))
        return 0;
    platform::DosStamp stamp;
    static_cast<void>(platform::dos::GetFileStamp(handle, stamp));
    static_cast<void>(platform::dos::Close(handle));
    return uint32_t{stamp.date} << 16 | stamp.time;
}

constexpr std::string_view kBlockOnDisk = "ECHO OFF\r\nCD \\ZRVO\r\nZRVOVT\r\nCD ..\r\n";

TEST(RunInstallationTest, CopiesTheSuiteMakesTheSensorAndRestarts) {
    InstallMachineOptions options;
    options.files.files.push_back({"AUTOEXEC.BAT", "PATH C:\\DOS\r\n"});
    InstallMachine m(kInstallKeys, options);
    m.Run();
    for (const auto& [name, bytes] : DistributionFiles()) {
        std::string dosPath = "ZRVO\\" + name;
        std::replace(dosPath.begin(), dosPath.end(), '/', '\\');
        EXPECT_EQ(m.ReadC(dosPath), bytes) << dosPath;
    }
    EXPECT_EQ(m.ReadC("ZRVO\\ZRVOVT.COM"), m.ReadC("ZRVO\\ZRVOVT.IMG"));
    EXPECT_EQ(m.ReadC("ZRVO\\HVX$PTN.101"), m.a().Read("HVX$PTN.101"));
    EXPECT_EQ(m.ReadC("AUTOEXEC.BAT"), std::string(kBlockOnDisk) + "PATH C:\\DOS\r\n");
    EXPECT_EQ(m.ReadC("AUTOEXEC.HVX"), "PATH C:\\DOS\r\n");
    EXPECT_EQ(m.CheckC(), "");
    EXPECT_EQ(m->Stdout(), "\aPlease wait while system reboot !\r\n");
    for (const auto& [name, bytes] : DistributionFiles()) {
        std::string source = "A:\\" + name;
        std::replace(source.begin(), source.end(), '/', '\\');
        EXPECT_EQ(StampOf(source), StampOf("C:\\ZRVO\\" + source.substr(3))) << name;
    }
    EXPECT_EQ(StampOf("A:\\ZRVOVT.IMG") >> 16, (13u << 9) | (5u << 5) | 4u);  // 1993-05-04
    EXPECT_EQ(StampOf("A:\\ZRVOVT.IMG"), StampOf("C:\\ZRVO\\ZRVOVT.COM"));
}

}  // namespace
}  // namespace zrvo_install_test

namespace zrvo_install_test {
namespace {

// Row 25 of a screen file: the error line.
std::string ErrorLine(const std::string& screenFile) {
    std::istringstream in(screenFile);
    std::string line;
    for (int row = 1; row <= 25; ++row)
        std::getline(in, line);
    return line;
}

TEST(RunInstallationTest, TheStartDriveIsRefusedAsTarget) {
    InstallMachine m("ENTER ENTER a SNAP SPACE ESC ESC ESC");
    EXPECT_EQ(m.Run(), 0);
    ASSERT_EQ(m->Snapshots().size(), 1u);
    EXPECT_EQ(ErrorLine(m->Snapshots()[0]),
              "CANNOT INSTALL TO ITSELF !  PRESS ANY KEY TO CONTINUE."
              "                          ");
    EXPECT_EQ(m.ReadC("ZRVO\\ZRVO.EXE"), "");
}

TEST(RunInstallationTest, APreScanBrokenOffAsksAndNoInstallsNothing) {
    InstallMachineOptions options;
    options.files.files.push_back({"GAME.COM", "\x90\xC3"});
    options.files.files.push_back({"AUTOEXEC.BAT", "VER\r\n"});
    InstallMachine m("ENTER ENTER ENTER @CTRL-C ENTER SNAP n ESC ESC", options);
    EXPECT_EQ(m.Run(), 0);
    ASSERT_EQ(m->Snapshots().size(), 1u);
    EXPECT_NE(m->Snapshots()[0].find("Start Installation ( Y / N ) ?"), std::string::npos);
    EXPECT_EQ(m.ReadC("ZRVO\\ZRVO.EXE"), "");
    EXPECT_EQ(m.ReadC("AUTOEXEC.BAT"), "VER\r\n");
    EXPECT_EQ(m.CheckC(), "");
}

TEST(RunInstallationTest, TooLittleSpaceEndsWithCodeOne) {
    InstallMachineOptions options;
    options.partitionKb = 4 * 1024;
    options.files.sectorsPerCluster = 2;
    // The drive's free space less 359 KB, in one file.
    InstallMachine probe("", options);
    uint32_t freeKb = 0;
    probe->Run([&](std::string_view) {
        platform::dos::FreeSpace space;
        static_cast<void>(platform::dos::GetFreeSpace(3, space));
        freeKb =
            uint32_t{space.freeClusters} * space.sectorsPerCluster * space.bytesPerSector / 1024;
        return 0;
    });
    options.files.files.push_back({"FILLER.DAT", std::string((freeKb - 359) * 1024, 'f')});
    InstallMachine m("ENTER ENTER ENTER ENTER SNAP SPACE", options);
    EXPECT_EQ(m.Run(), 1);
    ASSERT_EQ(m->Snapshots().size(), 1u);
    EXPECT_EQ(ErrorLine(m->Snapshots()[0]).substr(0, 51),
              "NEED 360K TO INSTALL Zorvo, PRESS ANY KEY TO ABORT.");
    EXPECT_EQ(m.ReadC("ZRVO\\ZRVO.EXE"), "");
}

}  // namespace
}  // namespace zrvo_install_test
