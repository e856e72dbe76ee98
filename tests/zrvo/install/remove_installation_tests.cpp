// Taking an installation off a drive: the start-up block in its three forms,
// the files and directories that go, and AUTOEXEC.BAT never left cut or empty.
#include "zrvo/install/remove_installation.h"

#include <gtest/gtest.h>

#include "platform/heap.h"
#include "tests/support/test_machine.h"
#include "zrvo/install/startup_block.h"

namespace zrvo::install {
namespace {

using zorvo::testing::TestMachine;

// Checks removal at two levels. The first test passes text straight to RemoveStartupBlock and
// compares the result, with no machine involved; the fixture's tests run RemoveInstallation on a
// machine whose C: folder they fill beforehand and inspect afterwards. In-memory text uses bare LF
// line ends, while the file written back to disk has CR LF.
struct BlockCase {
    const char* name;
    std::string_view text;
    std::string_view cleaned;
};

// A block runs from its first line to the CD .. after the sensor line, and lines between the CD
// and the sensor line go with it: "SET X=1" vanishes and only "VER" stays. When the sensor line is
// not directly followed by CD .., the text must come back unchanged. With two blocks, the second
// survives one call.
TEST(StartupBlockTest, RemovesTheFirstBlockInEachOfItsForms) {
    const BlockCase cases[] = {
        {"at the top", "ECHO OFF\nCD \\ZRVO\nZRVOVT\nCD ..\nPATH C:\\DOS\n", "PATH C:\\DOS\n"},
        {"lower case", "echo off\ncd \\zrvo\nzrvovt\ncd ..\nPROMPT $P$G\n", "PROMPT $P$G\n"},
        {"without ECHO OFF", "PATH C:\\DOS\nCD \\ZRVO\nZRVOVT\nCD ..\nKEYB GR\n",
         "PATH C:\\DOS\nKEYB GR\n"},
        {"lines in between", "ECHO OFF\nCD \\ZRVO\nSET X=1\nZRVOVT\nCD ..\nVER\n", "VER\n"},
        {"lines in between, lower sensor line", "ECHO OFF\nCD \\ZRVO\nREM\nzrvovt\nCD ..\nVER\n",
         "VER\n"},
        {"text before it on its line goes",
         "PATH C:\\DOS\nREM ECHO OFF\nCD \\ZRVO\nZRVOVT\nCD ..\n", "PATH C:\\DOS\n"},
        {"only the first of two", "CD \\ZRVO\nZRVOVT\nCD ..\nCD \\ZRVO\nZRVOVT\nCD ..\n",
         "CD \\ZRVO\nZRVOVT\nCD ..\n"},
        {"sensor line not followed by CD ..", "ECHO OFF\nCD \\ZRVO\nZRVOVT\nVER\n",
         "ECHO OFF\nCD \\ZRVO\nZRVOVT\nVER\n"},
        {"mixed-case sensor line is not looked for", "ECHO OFF\nCD \\ZRVO\nREM\nZrvoVT\nCD ..\n",
         "ECHO OFF\nCD \\ZRVO\nREM\nZrvoVT\nCD ..\n"},
        {"no block", "PATH C:\\DOS\n", "PATH C:\\DOS\n"},
    };
    for (const BlockCase& c : cases) {
        std::string out;
        RemoveStartupBlock(c.text, out);
        EXPECT_EQ(out, c.cleaned) << c.name;
    }
}

class RemoveInstallationTest : public ::testing::Test {
  protected:
    // Declared before c, which refers to a folder obtained from this machine and so needs it
    // constructed first.
    TestMachine m{"AC"};
    const zorvo::testing::TempDir& c = m.folder('C');

    void Remove(RemovalMode mode) {
        m.Run([mode](std::string_view) {
            RemoveInstallation('C', mode);
            return 0;
        });
    }
};

// The expected console text also fixes the order of deletion: the list in the root, then the
// program, the file in the subdirectory, the pattern file and last the block in AUTOEXEC.BAT. The
// directories disappear without a line of their own.
TEST_F(RemoveInstallationTest, TakesOffTheInstalledFilesTheBlockAndTheDirectories) {
    c.Write("ZRVO/ZRVO.EXE", "MZ");
    c.Write("ZRVO/HVX$PTN.101", "patterns");
    c.Write("ZRVO/ZRVOUTIL/PART.EXE", "MZ");
    c.Write("ZRVO.RPT", "report");
    c.Write("VRSLIST.DOC", "list");
    c.Write("AUTOEXEC.BAT", "ECHO OFF\r\nCD \\ZRVO\r\nZRVOVT\r\nCD ..\r\nPATH C:\\DOS\n");
    Remove(RemovalMode::Install);
    EXPECT_EQ(m.Console(),
              "\n\rDelete C:\\VRSLIST.DOC"
              "\n\rDelete C:\\ZRVO\\ZRVO.EXE"
              "\n\rDelete C:\\ZRVO\\ZRVOUTIL\\PART.EXE"
              "\n\rDelete C:\\ZRVO\\HVX$PTN.101"
              "\n\rUninstall Zorvo in C:\\AUTOEXEC.BAT");
    EXPECT_FALSE(c.Exists("ZRVO"));
    EXPECT_EQ(c.Read("ZRVO.RPT"), "report");  // kept by an installation
    EXPECT_EQ(c.Read("AUTOEXEC.BAT"), "PATH C:\\DOS\r\n");
    EXPECT_FALSE(c.Exists("AUTOEXEC.HVX"));
    EXPECT_FALSE(c.Exists("ZRVOAUTO.OLD"));
}

// Once the block is gone nothing remains, so AUTOEXEC.BAT is deleted instead of being left empty,
// and no backup stays behind. In contrast to Install mode, the report goes too.
TEST_F(RemoveInstallationTest, UninstallDeletesTheReportAndAFileThatHeldOnlyTheBlock) {
    c.Write("ZRVO.RPT", "report");
    c.Write("AUTOEXEC.BAT", "ECHO OFF\r\nCD \\ZRVO\r\nZRVOVT\r\nCD ..\r\n");
    Remove(RemovalMode::Uninstall);
    EXPECT_FALSE(c.Exists("ZRVO.RPT"));
    EXPECT_FALSE(c.Exists("AUTOEXEC.BAT"));
    EXPECT_FALSE(c.Exists("AUTOEXEC.HVX"));
}

TEST_F(RemoveInstallationTest, AFileWithoutABlockIsOnlyNormalisedAndAnEmptyOneLeftAlone) {
    // The byte 0x1A ends a DOS text file, so the words behind it are dropped. The literal is split
    // there because the "a" and "f" of "after" are hex digits and would otherwise be read as part
    // of the escape.
    c.Write("AUTOEXEC.BAT",
            "PATH C:\\DOS\nVER\r\n\x1a"
            "after the end");
    Remove(RemovalMode::Uninstall);
    EXPECT_EQ(m.Console(), "");
    EXPECT_EQ(c.Read("AUTOEXEC.BAT"), "PATH C:\\DOS\r\nVER\r\n");

    // The second run reuses the machine with an empty file in place: a file that was already empty
    // is kept, unlike one emptied by taking out its block.
    c.Write("AUTOEXEC.BAT", "");
    Remove(RemovalMode::Uninstall);
    EXPECT_TRUE(c.Exists("AUTOEXEC.BAT"));
    EXPECT_EQ(c.Read("AUTOEXEC.HVX"), "");
}

TEST_F(RemoveInstallationTest, WithoutMemoryForTheWorkBufferAutoexecStaysAsItWas) {
    const std::string autoexec = "ECHO OFF\r\nCD \\ZRVO\r\nZRVOVT\r\nCD ..\r\nVER\r\n";
    c.Write("AUTOEXEC.BAT", autoexec);
    // Zero lets no block through, so the very first allocation is refused; -1 lifts the limit
    // again before the files are checked.
    platform::heap::FailAfter(0);
    Remove(RemovalMode::Uninstall);
    platform::heap::FailAfter(-1);
    // The block is still there: without a work buffer the file is left untouched, not partly
    // rewritten.
    EXPECT_EQ(c.Read("AUTOEXEC.BAT"), autoexec);
    EXPECT_FALSE(c.Exists("AUTOEXEC.HVX"));
}

}  // namespace
}  // namespace zrvo::install
