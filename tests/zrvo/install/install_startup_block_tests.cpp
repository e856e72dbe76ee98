// The start-up block at the top of AUTOEXEC.BAT, with the old file kept beside it.
#include "zrvo/install/install_startup_block.h"

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "tests/support/test_machine.h"
#include "zrvo/install/remove_installation.h"

namespace zrvo::install {
namespace {

using zorvo::testing::TestMachine;

// Runs the start-up block installation on a machine with drives A: and C:, then compares the files
// left in C:'s folder with the exact expected bytes. The folder outlives each run, so a test can
// prepare it, run several steps on the same machine and read the outcome from the host. This
// constant is the block as it must appear on disk, with CR LF line ends.
constexpr std::string_view kBlockOnDisk = "ECHO OFF\r\nCD \\ZRVO\r\nZRVOVT\r\nCD ..\r\n";

// The call is made inside the machine's Run, and its result leaves the lambda through the captured
// reference.
StartupBlockResult Install(TestMachine& m) {
    StartupBlockResult result{};
    m.Run([&](std::string_view) {
        result = InstallStartupBlock('C');
        return 0;
    });
    return result;
}

TEST(InstallStartupBlockTest, PutsTheBlockOnTopAndKeepsTheOldFile) {
    TestMachine m("AC");
    m.folder('C').Write("AUTOEXEC.BAT", "PATH C:\\DOS\nVER\r\n");
    EXPECT_EQ(Install(m), StartupBlockResult::Written);
    // The lone LF after the PATH line comes back as CR LF. The backup below is normalised in the
    // same way, so it is not a byte-for-byte copy of the original.
    EXPECT_EQ(m.folder('C').Read("AUTOEXEC.BAT"),
              std::string(kBlockOnDisk) + "PATH C:\\DOS\r\nVER\r\n");
    EXPECT_EQ(m.folder('C').Read("AUTOEXEC.HVX"), "PATH C:\\DOS\r\nVER\r\n");
    EXPECT_FALSE(m.folder('C').Exists("ZRVOAUTO.NEW"));
    EXPECT_FALSE(m.folder('C').Exists("ZRVOAUTO.OLD"));
}

TEST(InstallStartupBlockTest, InstallingTwiceLeavesOneBlock) {
    TestMachine m("AC");
    m.folder('C').Write("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    EXPECT_EQ(Install(m), StartupBlockResult::Written);
    // Takes the first block out between the two installations, so the second one starts from a
    // file without a block and its backup has none either.
    m.Run([](std::string_view) {
        RemoveStartupBlocks('C');
        return 0;
    });
    EXPECT_EQ(Install(m), StartupBlockResult::Written);
    EXPECT_EQ(m.folder('C').Read("AUTOEXEC.BAT"), std::string(kBlockOnDisk) + "PATH C:\\DOS\r\n");
    EXPECT_EQ(m.folder('C').Read("AUTOEXEC.HVX"), "PATH C:\\DOS\r\n");
}

TEST(InstallStartupBlockTest, WithoutAnAutoexecOneIsMadeWithOnlyTheBlock) {
    TestMachine m("AC");
    // A missing AUTOEXEC.BAT still counts as Written, but there is no old content to back up.
    EXPECT_EQ(Install(m), StartupBlockResult::Written);
    EXPECT_EQ(m.folder('C').Read("AUTOEXEC.BAT"), kBlockOnDisk);
    EXPECT_FALSE(m.folder('C').Exists("AUTOEXEC.HVX"));
}

TEST(InstallStartupBlockTest, AReadOnlyAutoexecBecomesAndStaysWritable) {
    TestMachine m("AC");
    m.folder('C').Write("AUTOEXEC.BAT", "VER\r\n");
    m.Run([](std::string_view) {
        return static_cast<int>(
            platform::dos::SetAttributes("C:\\AUTOEXEC.BAT", platform::kReadOnly));
    });
    EXPECT_EQ(Install(m), StartupBlockResult::Written);
    // Starts with all bits set, so the check below fails if the call leaves the value untouched.
    uint8_t attributes = 0xFF;
    m.Run([&](std::string_view) {
        return static_cast<int>(platform::dos::GetAttributes("C:\\AUTOEXEC.BAT", attributes));
    });
    EXPECT_EQ(attributes & platform::kReadOnly, 0);
    EXPECT_EQ(m.folder('C').Read("AUTOEXEC.BAT"), std::string(kBlockOnDisk) + "VER\r\n");
}

}  // namespace
}  // namespace zrvo::install
