// The uninstall prompt: the letters it takes, and an uninstall of C: as the
// output window shows it.
#include <gtest/gtest.h>

#include <sstream>

#include "install_machine.h"

namespace zrvo_install_test {
namespace {

// Lines of a screen file's character half, row 1 first.
std::string Row(const std::string& screenFile, int row) {
    std::istringstream in(screenFile);
    std::string line;
    for (int y = 1; y <= row; ++y)
        std::getline(in, line);
    return line;
}

TEST(UninstallPromptTest, TakesTheLettersUpToTheFirstFixedDisk) {
    // Main menu item '1', Uninstall, then D (refused), a (taken, shown as typed).
    InstallMachine m("ENTER DOWN ENTER d SNAP SPACE a SNAP ESC ESC ESC");
    EXPECT_EQ(m.Run(), 0);
    ASSERT_EQ(m->Snapshots().size(), 2u);
    EXPECT_EQ(Row(m->Snapshots()[0], 25).substr(0, 41),
              "INVALID INPUT, PRESS ANY KEY TO CONTINUE.");
    EXPECT_NE(Row(m->Snapshots()[1], 7).find("UNINSTALL Zorvo ON DRIVE : a"), std::string::npos);
}

TEST(UninstallPromptTest, TakesTheSuiteOffTheDrive) {
    InstallMachineOptions options;
    options.files.directories = {"ZRVO", "ZRVO\\ZRVOUTIL"};
    options.files.files = {{"ZRVO\\ZRVO.EXE", "MZ"},
                           {"ZRVO\\ZRVOUTIL\\PART.EXE", "MZ"},
                           {"ZRVO.RPT", "report"},
                           {"AUTOEXEC.BAT", "ECHO OFF\r\nCD \\ZRVO\r\nZRVOVT\r\nCD ..\r\nVER\r\n"}};
    InstallMachine m("ENTER DOWN ENTER ENTER SNAP ENTER ESC ESC", options);
    EXPECT_EQ(m.Run(), 0);
    ASSERT_EQ(m->Snapshots().size(), 1u);
    const std::string& screen = m->Snapshots()[0];
    EXPECT_NE(Row(screen, 9).find("│    UN-INSTALLING Zorvo ....   "), std::string::npos);
    EXPECT_NE(Row(screen, 20).find(" Press ENTER to continue ... "), std::string::npos);
    EXPECT_EQ(m.ReadC("AUTOEXEC.BAT"), "VER\r\n");
    EXPECT_EQ(m.ReadC("ZRVO.RPT"), "");
    EXPECT_EQ(m.ReadC("AUTOEXEC.HVX"), "");
    EXPECT_EQ(m.ReadC("ZRVO\\ZRVO.EXE"), "");
    EXPECT_EQ(m.CheckC(), "");
}

}  // namespace
}  // namespace zrvo_install_test
