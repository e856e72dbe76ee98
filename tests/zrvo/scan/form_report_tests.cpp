// A scan started from the scan setup form on a write-protected diskette: the
// report cannot be created, Enter asks again, Esc goes on without it, and the
// closing lines then name no report.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "disk_images.h"
#include "menu_scan_machine.h"
#include "platform/screen.h"
#include "zrvo/shell/scan_setup_form.h"
#include "zrvo/shell/shell.h"

namespace zrvo_scan_test {
namespace {

// The text of the output window (columns 9-71, rows 16-20) in a screen file,
// a line a row with its trailing blanks taken off.
std::string WindowText(const std::string& screenFile) {
    std::istringstream lines(screenFile);
    std::string text;
    std::string line;
    for (int row = 1; row <= 20 && std::getline(lines, line); ++row) {
        if (row < 16)
            continue;
        // The cells' characters, each kept as its UTF-8 bytes.
        std::vector<std::string> cells;
        for (size_t i = 0; i < line.size();) {
            const auto lead = static_cast<unsigned char>(line[i]);
            const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            cells.push_back(line.substr(i, length));
            i += length;
        }
        std::string inside;
        for (size_t column = 9; column <= 71; ++column)
            inside += cells.at(column - 1);
        inside.erase(inside.find_last_not_of(' ') + 1);
        text += inside + "\n";
    }
    return text;
}

TEST(ScanSetupForm, ReportOnAWriteProtectedDisketteIsGivenUpWithEsc) {
    MenuScanMachine machine;
    std::vector<uint8_t> floppy = zrvoscan_test::FloppyImage("RESCUE", 0x0BAD0001);
    machine.AttachImage('A', floppy, 0);
    machine.config.drives[0].writeProtected = true;
    platform::Machine m(machine.config);
    m.CaptureOutput(true);
    // Item 2; drive A and ENTER in the directory window; Enter at the report prompt
    // asks again, Esc goes on; the boot check of A: and the walk; the closing wait.
    m.TypeKeys("2 ENTER a ENTER ENTER ESC SNAP ENTER ESC ESC");
    const int code = m.Run(
        [](std::string_view) {
            zrvo::shell::MenuScreens screens = zrvo::shell::ShellScreens();
            auto program = std::make_shared<zrvo::shell::ScanProgramState>();
            program->scan.memoryAndBootChecked = true;
            screens.scanSetupForm = zrvo::shell::ScanSetupScreen(program);
            return zrvo::shell::Run(screens);
        },
        "");
    EXPECT_EQ(code, 0);
    ASSERT_EQ(m.Snapshots().size(), 1u);
    EXPECT_EQ(WindowText(m.Snapshots()[0]), kTitle +
                                                "\n"
                                                "\n"
                                                " File(s) not found.\n"
                                                "\n"
                                                " Press ENTER to continue ...\n");
    // Both prompts went into the window before the header scrolled them away.
    const std::string prompt =
        "\n\rCannot create report on drive : a\a"
        "\n\r Press [ENTER] to try again, [ESC] to continue.\n\r";
    EXPECT_EQ(m.ConsoleBytes().substr(0, 2 * prompt.size()), prompt + prompt);
    EXPECT_EQ(m.ConsoleBytes().find("Please see report in"), std::string::npos);
}

}  // namespace
}  // namespace zrvo_scan_test
