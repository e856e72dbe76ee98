// The scan setup form run whole on test machines: its screens (prompt on and off,
// the directory window while typing, each error line, the output window during
// and after a run) against golden files, its field order, the directory editor,
// and IsValidPathName.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell_machine.h"
#include "zrvo/shell/scan_form_checks.h"
#include "zrvo/shell/scan_setup_form.h"

namespace {

using namespace zrvo_shell_test;
using zrvo::shell::MenuScreens;
using zrvo::shell::ScanProgramState;

std::string InfectedCom() {
    std::string bytes = "\xB4\x09\xBA\x10\x01\xCD\x21\xEB\xFE";
    bytes.resize(64, '\x90');
    return bytes;
}
std::string CleanCom() {
    std::string bytes = "\xB8\x00\x4C\xCD\x21";
    bytes.resize(64, '\0');
    return bytes;
}

MenuScreens FormScreens(std::shared_ptr<ScanProgramState> program = nullptr) {
    MenuScreens screens = zrvo::shell::ShellScreens();
    screens.scanSetupForm =
        zrvo::shell::ScanSetupScreen(program ? program : std::make_shared<ScanProgramState>());
    return screens;
}

// "ROW COLUMN" of the cursor line of a screen file, 1-based.
std::string Cursor(const std::string& screenFile) {
    const size_t at = screenFile.rfind("cursor ");
    int row = 0;
    int column = 0;
    std::sscanf(screenFile.c_str() + at, "cursor %d %d", &row, &column);
    return std::to_string(column + 1) + "," + std::to_string(row + 1);
}

// Main menu item 2, then the form's keys, then out of the form and the program.
std::string OpenForm(const std::string& keys) {
    return "2 ENTER " + keys + " ESC ESC ESC";
}

TEST(ScanSetupForm, ScreensOfTheFormAndTheDirectoryWindow) {
    struct Case {
        const char* golden;
        const char* keys;
    };
    const Case cases[] = {
        {"scan_form_open", "SNAP"},
        {"scan_form_directory_typing", "c SNAP D O S \\ SNAP"},
        {"scan_form_prompt_off", "TAB TAB TAB n SNAP"},
        {"scan_form_prompt_on_again", "TAB TAB TAB n r UP UP y SNAP"},
    };
    for (const Case& c : cases) {
        ShellMachine m(OpenForm(c.keys));
        EXPECT_EQ(m.Run(FormScreens()), 0) << c.golden;
        ASSERT_FALSE(m->Snapshots().empty()) << c.golden;
        ExpectGoldenScreen(c.golden, m->Snapshots().back());
    }
}

TEST(ScanSetupForm, FieldOrderPassesOverTheActionFieldWhilePrompting) {
    struct Case {
        const char* keys;
        const char* cursor;  // column,row where the next key is read
    };
    const Case cases[] = {
        {"", "45,6"},
        {"c", "8,9"},                  // a drive letter moves on to the directory window
        {"TAB TAB TAB", "45,9"},       // prompt
        {"TAB TAB TAB TAB", "45,12"},  // the action field is passed over
        {"UP", "45,12"},               // from the drive field up to the report field
        {"UP UP", "45,9"},             // and up over the action field
        {"TAB TAB TAB n", "45,10"},    // prompting off: the action field comes next
        {"TAB TAB TAB n UP", "45,9"},
        {"TAB TAB TAB n TAB TAB UP", "45,12"},
        {"TAB TAB TAB n DOWN DOWN UP UP", "45,10"},
        {"TAB TAB TAB TAB TAB", "45,6"},  // round again
        {"c x TAB", "45,8"},              // ESC, TAB, Up and Down end the directory text
        {"c x UP", "45,8"},
        {"c x ESC", "45,8"},
        {"1 x", "45,6"},  // invalid input stays on the field (after the error line's key)
        {"TAB TAB x SNAP y", "45,9"},
        // After a run started in the prompt field the form goes on as after TAB.
        {"c TAB TAB ENTER IDLE IDLE ENTER", "45,12"},
    };
    for (const Case& c : cases) {
        ShellMachine m(OpenForm(std::string(c.keys) + " SNAP"));
        EXPECT_EQ(m.Run(FormScreens()), 0) << c.keys;
        ASSERT_FALSE(m->Snapshots().empty()) << c.keys;
        EXPECT_EQ(Cursor(m->Snapshots().back()), c.cursor) << c.keys;
    }
}

TEST(ScanSetupForm, LetterFieldsShowEveryKeyUntilAnAcceptedOne) {
    ShellMachine m(OpenForm("TAB TAB x SNAP 5 SNAP n SNAP"));
    EXPECT_EQ(m.Run(FormScreens()), 0);
    ASSERT_EQ(m->Snapshots().size(), 3u);
    EXPECT_EQ(CellText(m->Snapshots()[0], 45, 8, 1), "X");
    EXPECT_EQ(CellText(m->Snapshots()[1], 45, 8, 1), "5");
    EXPECT_EQ(CellText(m->Snapshots()[2], 45, 8, 1), "N");
    EXPECT_EQ(Cursor(m->Snapshots()[2]), "45,9");
}

TEST(ScanSetupForm, DirectoryEditor) {
    struct Case {
        const char* name;
        std::string keys;   // after the drive letter c
        std::string shown;  // the window's row from column 8
        const char* cursor;
    };
    std::string sixtySix;
    for (int i = 0; i < 66; ++i)
        sixtySix += "x ";
    const Case cases[] = {
        {"typed", "D O S", "DOS", "11,9"},
        {"backspace", "D O S BKSP", "DO", "10,9"},
        {"left and typing drops what followed", "D O S LEFT LEFT X", "DX", "10,9"},
        {"backspace inside drops what followed", "D O S LEFT BKSP", "D", "9,9"},
        {"left stops at the first cell", "D LEFT LEFT LEFT", "D", "8,9"},
        {"right stops after the text", "D O LEFT LEFT RIGHT RIGHT RIGHT", "DO", "10,9"},
        {"space is ignored", "A SPACE B", "AB", "10,9"},
        {"the 66th character is ignored", sixtySix, std::string(65, 'x'), "73,9"},
    };
    for (const Case& c : cases) {
        ShellMachine m(OpenForm("c " + c.keys + " SNAP"));
        EXPECT_EQ(m.Run(FormScreens()), 0) << c.name;
        ASSERT_FALSE(m->Snapshots().empty()) << c.name;
        const std::string& screen = m->Snapshots().back();
        const std::string& expected = c.shown;
        EXPECT_EQ(CellText(screen, 8, 9, 66), expected + std::string(66 - expected.size(), ' '))
            << c.name;
        EXPECT_EQ(Cursor(screen), c.cursor) << c.name;
    }
}

TEST(ScanSetupForm, EachErrorLine) {
    struct Case {
        const char* golden;
        const char* keys;
        const char* message;
    };
    const Case cases[] = {
        {"scan_form_invalid_input", "1 SNAP x", "INVALID INPUT, PRESS ANY KEY TO CONTINUE."},
        {"scan_form_invalid_drive", "q ENTER SNAP x", "INVALID DRIVE, PRESS ANY KEY TO ABORT."},
        {"scan_form_drive_not_ready", "b ENTER SNAP x", "DRIVE NOT READY, PRESS ANY KEY TO ABORT."},
        {"scan_form_invalid_path", "c T E S T ? . C O M ENTER SNAP x",
         "INVALID PATH/NAME SPECIFIED, PRESS ANY KEY TO ABORT."},
    };
    for (const Case& c : cases) {
        ShellMachine m(OpenForm(std::string(c.keys) + " SNAP"), {.emptyFloppyB = true});
        EXPECT_EQ(m.Run(FormScreens()), 0) << c.golden;
        ASSERT_EQ(m->Snapshots().size(), 2u) << c.golden;
        ExpectGoldenScreen(c.golden, m->Snapshots()[0]);
        const std::string message = c.message;
        EXPECT_EQ(CellText(m->Snapshots()[0], 1, 25, static_cast<int>(message.size())), message);
        // After the key the form is shown again as it was, and nothing was scanned.
        EXPECT_EQ(CellText(m->Snapshots()[1], 1, 25, 3), "░░░");
        EXPECT_EQ(CellText(m->Snapshots()[1], 12, 6, 4), "SELE");
        EXPECT_FALSE(m.folder('C').Exists("ZRVO.RPT")) << c.golden;
    }
}

TEST(ScanSetupForm, RunInTheOutputWindowThenTheReportLine) {
    // DOS typed in the directory field is scanned as C:\DOS, and ENTER inside the
    // field starts the run at once.
    // N answers the infection dialogue's question about B.COM.
    ShellMachine m(OpenForm("c D O S ENTER IDLE SNAP n IDLE IDLE IDLE IDLE SNAP ENTER SNAP"));
    m.folder('C').Write("DOS/A.COM", CleanCom());
    m.folder('C').Write("DOS/B.COM", InfectedCom());
    m.folder('C').Write("DOS/C.COM", CleanCom());
    EXPECT_EQ(m.Run(FormScreens()), 0);
    ASSERT_EQ(m->Snapshots().size(), 3u);
    ExpectGoldenScreen("scan_run_during", m->Snapshots()[0]);
    ExpectGoldenScreen("scan_run_after", m->Snapshots()[1]);
    // The form stays open on the field after the directory,
    EXPECT_EQ(Cursor(m->Snapshots()[2]), "45,8");
    // and the output window is gone with what it showed.
    EXPECT_EQ(m->Snapshots()[2].find("Press ENTER"), std::string::npos);
    EXPECT_NE(m->Snapshots()[1].find("Press ENTER"), std::string::npos);
    const std::string report = m.folder('C').Read("ZRVO.RPT");
    EXPECT_NE(report.find("Found Virus 'Test.Alpha' in C:\\DOS\\B.COM.  (File no change)."),
              std::string::npos);
}

TEST(ScanSetupForm, WithoutAReportThereIsNoReportLine) {
    auto program = std::make_shared<ScanProgramState>();
    ShellMachine m(OpenForm("c TAB TAB TAB n c ENTER IDLE IDLE SNAP ENTER"));
    m.folder('C').Write("A.COM", CleanCom());
    EXPECT_EQ(m.Run(FormScreens(program)), 0);
    ASSERT_EQ(m->Snapshots().size(), 1u);
    const std::string& screen = m->Snapshots()[0];
    for (int row = 16; row <= 20; ++row)
        EXPECT_EQ(CellText(screen, 9, row, 20).find("Please see"), std::string::npos);
    EXPECT_FALSE(m.folder('C').Exists("ZRVO.RPT"));
    EXPECT_FALSE(program->createReport);
    EXPECT_TRUE(program->scan.memoryAndBootChecked);
}

TEST(IsValidPathName, DosNamesComponentByComponent) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},           {"\\", true},           {"DOS", true},
        {"\\DOS", true},      {"\\DOS\\", true},      {"\\DOS\\*.COM", true},
        {"*.*", true},        {"ABCDEFGH.COM", true}, {"DOS.", true},
        {"TEST?.COM", false}, {"MY DOS", false},      {"ABCDEFGHI", false},
        {"A.COMX", false},    {"\\DOS\\\\X", false},  {"\\\\", false},
        {".", false},         {"..", false},          {"\\DOS\\..\\X", false},
        {"A:B", false},       {"A;B", false},         {"A<B", false},
        {"A=B", false},       {"A>B", false},         {"A\"B", false},
        {"A+B", false},       {"A,B", false},         {"A/B", false},
        {"A[1]", false},      {"A|B", false},         {"X.C M", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zrvo::IsValidPathName(c.text), c.valid) << c.text;
}

}  // namespace
