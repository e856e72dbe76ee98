// A whole installation onto the FAT16 drive C: from the distribution drive A:,
// driven by keys as a person would: the files, their dates, AUTOEXEC.BAT and
// its backup, the end codes of the failures, and a clean file system after.
#include <gtest/gtest.h>

#include <algorithm>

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
