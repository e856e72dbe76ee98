// Start-up, the main menu and the way out of the menu program, run whole on test
// machines.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos.h"
#include "platform/screen.h"
#include "shell_machine.h"
#include "zrvo/shell/shell.h"

namespace {

using namespace zrvo_shell_test;
using zrvo::shell::MenuScreens;
using zrvo::shell::ShellState;

// The item whose box is highlighted on a main-menu screen (its label cells are
// not in the frame's attribute), or 0 for none.
char HighlightedItem(const std::string& screen) {
    // Four boxes, four rows apart, map to '1' to '4' by index; the first row that matches wins.
    const int labelRows[] = {7, 11, 15, 19};
    for (int i = 0; i < 4; ++i) {
        const int attr = CellAttribute(screen, 6, labelRows[i]);
        // 0x30 is the highlight on a colour display and 0x70 on a monochrome one, so the helper
        // works for both kinds of machine.
        if (attr == 0x30 || attr == 0x70)
            return static_cast<char>('1' + i);
    }
    return 0;
}

bool IsMainMenu(const std::string& screen) {
    // The spaces on both sides are part of the 11 cells compared, so the title must sit at exactly
    // column 10 of row 4.
    return CellText(screen, 10, 4, 11) == " Operation ";
}

TEST(MainMenu, EachItemSelectedInColourAndMonochrome) {
    for (const bool monochrome : {false, true}) {
        // Each display kind gets a fresh machine, so its snapshots count from 0. Snapshot 0 on the
        // colour machine is compared with main_menu_1_colour, snapshot 3 on the monochrome one
        // with main_menu_4_mono.
        ShellMachine m("SNAP DOWN SNAP DOWN SNAP DOWN SNAP ESC", {.monochrome = monochrome});
        EXPECT_EQ(m.Run(), 0);
        ASSERT_EQ(m->Snapshots().size(), 4u);
        for (int i = 0; i < 4; ++i)
            ExpectGoldenScreen(
                std::string("main_menu_") + char('1' + i) + (monochrome ? "_mono" : "_colour"),
                m->Snapshots()[static_cast<size_t>(i)]);
    }
}

TEST(MainMenu, KeysMoveTheHighlightAndWrap) {
    struct Case {
        const char* keys;
        char selected;
    };
    const Case cases[] = {
        {"", '1'},     {"4 RIGHT", '1'},  {"4 DOWN", '1'},  {"4 TAB", '1'},
        {"LEFT", '4'}, {"UP", '4'},       {"2 DOWN", '3'},  {"3 UP", '2'},
        {"3", '3'},    {"2 x F1 5", '2'}, {"0 SPACE", '1'},
    };
    for (const Case& c : cases) {
        // The highlight is read after the keys and before ESC. For "2 x F1 5" the 2 selects the
        // second item and the other three keys change nothing, giving '2'; for "4 DOWN" the move
        // from the last item wraps to '1'.
        ShellMachine m(std::string(c.keys) + " SNAP ESC");
        EXPECT_EQ(m.Run(), 0) << c.keys;
        ASSERT_EQ(m->Snapshots().size(), 1u) << c.keys;
        // Digits and other keys only move the highlight: the menu is still shown.
        EXPECT_TRUE(IsMainMenu(m->Snapshots()[0])) << c.keys;
        EXPECT_EQ(HighlightedItem(m->Snapshots()[0]), c.selected) << c.keys;
    }
}

TEST(MainMenu, ReopensOnTheItemLastChosen) {
    int opened = 0;
    MenuScreens screens = zrvo::shell::ShellScreens();
    // Replacing this one screen keeps the others real. The stub reads no key, so the SNAP after "3
    // ENTER" already sees the menu again, while item 4 opens the real information pages and needs
    // an ESC of its own.
    screens.rescueRestore = [&opened](ShellState&) { ++opened; };
    ShellMachine m("3 ENTER SNAP 4 ENTER ESC SNAP ESC");
    EXPECT_EQ(m.Run(screens), 0);
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(m->Snapshots().size(), 2u);
    EXPECT_EQ(HighlightedItem(m->Snapshots()[0]), '3');
    EXPECT_EQ(HighlightedItem(m->Snapshots()[1]), '4');
}

TEST(MainMenu, EnterDispatchesOnTheSelectedItem) {
    std::string order;
    MenuScreens screens;
    screens.installMenu = [&order](ShellState&) { order += '1'; };
    screens.scanSetupForm = [&order](ShellState&) { order += '2'; };
    screens.rescueRestore = [&order](ShellState&) { order += '3'; };
    screens.informationScreens = [&order](ShellState&) { order += '4'; };
    // The stubs return at once, so each key is read by the menu, which stays on the item just run.
    // ENTER runs 1, then 4 and 2 are picked by digit, UP goes from 2 to 1, and two RIGHTs go from
    // 1 to 3: "14213".
    ShellMachine m("ENTER 4 ENTER 2 ENTER UP ENTER RIGHT RIGHT ENTER ESC");
    EXPECT_EQ(m.Run(screens), 0);
    EXPECT_EQ(order, "14213");
}

TEST(MainMenu, AnItemWithoutItsScreenSaysSoOnTheErrorLine) {
    // The first SNAP is taken while the message waits for a key. The x is used up by that wait, so
    // the second SNAP shows the menu.
    ShellMachine m("2 ENTER SNAP x SNAP ESC");
    EXPECT_EQ(m.Run(), 0);
    ASSERT_EQ(m->Snapshots().size(), 2u);
    EXPECT_EQ(CellText(m->Snapshots()[0], 1, 25, 62),
              "THIS FUNCTION IS NOT AVAILABLE YET, PRESS ANY KEY TO CONTINUE.");
    EXPECT_EQ(CellAttribute(m->Snapshots()[0], 1, 25), 0x4F);
    // The key goes back to the menu, still on the item.
    EXPECT_TRUE(IsMainMenu(m->Snapshots()[1]));
    EXPECT_EQ(HighlightedItem(m->Snapshots()[1]), '2');
    EXPECT_EQ(m->Stdout(), "\a");
}

TEST(Quit, EscapeRestoresTheStartDriveAndModeClearsTheScreenAndEndsWithZero) {
    MenuScreens screens;
    // Drives count from 0, so 2 is C. The item leaves the program on another drive than the start
    // drive A, so the later check for 0 fails unless quitting switches back.
    screens.installMenu = [](ShellState&) { platform::dos::SetCurrentDrive(2); };
    for (const bool monochrome : {false, true}) {
        ShellMachine m("ENTER ESC", {.monochrome = monochrome});
        EXPECT_EQ(m.Run(screens), 0);
        // A second program on the same machine looks at what the shell left behind, since drive
        // and video mode can be asked for only from inside a run.
        m->Run([monochrome](std::string_view) {
            EXPECT_EQ(platform::dos::GetCurrentDrive(), 0);
            EXPECT_EQ(platform::screen::TextMode(), monochrome ? 7 : 3);
            return 0;
        });
        // The expected text follows the screen file's layout: 25 rows of 80 characters, a line of
        // two dashes, then 25 rows of 80 two-digit attributes, here 07 throughout.
        std::string blank;
        for (int row = 0; row < 25; ++row)
            blank += std::string(80, ' ') + "\n";
        blank += "--\n";
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column)
                blank += "07";
            blank += "\n";
        }
        const std::string screen = m->ScreenFile();
        // Only the leading part is compared, because the file goes on with the cursor line.
        EXPECT_EQ(screen.substr(0, blank.size()), blank);
    }
}

TEST(StartUp, AMissingPatternFileEndsTheProgramBeforeAnythingIsDrawn) {
    ShellMachine m("", {.patternFile = false});
    const std::string before = m->ScreenFile();
    EXPECT_EQ(m.Run(), 0);
    EXPECT_EQ(m->Stdout(), "ReadPatternFile error, return value: -1\r\n");
    // 25 rows of 80 characters and a line break make 2025 bytes, the text part of a screen of
    // single-byte characters. The message on standard output must not show up there.
    EXPECT_EQ(m->ScreenFile().substr(0, 25 * 81), before.substr(0, 25 * 81));
}

TEST(IsDriveReady, AnEmptyFloppyIsNotReadyWithoutAPromptAndAReadyDriveNeedsNoProbeFile) {
    // The start value 1 is neither of the expected answers, so the test also fails if the item's
    // function is not run.
    int floppy = 1, hardDisk = 1, unknown = 1;
    MenuScreens screens;
    // The checks run inside a menu item because they need the shell's own state and its critical
    // error handling, which are there while the shell runs.
    screens.installMenu = [&](ShellState& state) {
        floppy = zrvo::shell::IsDriveReady(state, 'B');
        hardDisk = zrvo::shell::IsDriveReady(state, 'C');
        unknown = zrvo::shell::IsDriveReady(state, 'Q');
    };
    ShellMachine m("ENTER ESC", {.emptyFloppyB = true});
    EXPECT_EQ(m.Run(screens), 0);
    EXPECT_EQ(floppy, -1);
    EXPECT_EQ(hardDisk, 0);
    EXPECT_EQ(unknown, 0);  // only a drive that is not ready counts
    EXPECT_EQ(m->Console(), "");
    EXPECT_EQ(m->Stdout(), "");
}

TEST(CriticalErrorHandler, FailsEveryCriticalErrorWithoutAPromptAndNotesOnlyNotReady) {
    platform::DosError written = platform::DosError::None;
    bool notedAfterWrite = true;
    int ready = -1;
    MenuScreens screens;
    screens.installMenu = [&](ShellState& state) {
        // The flag is cleared first and copied right after the write, so the copy tells about the
        // write alone and not about the drive check that follows.
        state.driveNotReady = false;
        platform::dos::Handle handle = 0;
        written = platform::dos::Create("B:\\NEW.TXT", 0, handle);
        notedAfterWrite = state.driveNotReady;
        ready = zrvo::shell::IsDriveReady(state, 'B');
    };
    ShellMachine m("ENTER ESC", {.writeProtectedB = true});
    EXPECT_EQ(m.Run(screens), 0);
    EXPECT_EQ(written, platform::DosError::FailOnInt24);
    EXPECT_FALSE(notedAfterWrite);
    EXPECT_EQ(ready, 0);  // write-protected, but ready
    EXPECT_EQ(m->Console(), "");
    EXPECT_EQ(m->Stdout(), "");
}

TEST(ShellState, EachRunStartsAfresh) {
    // Both runs read from one key list and add to one list of snapshots. The first run takes "4
    // SNAP ESC" and the second the rest, so the second snapshot shows '1' only if the selection
    // was not carried over.
    ShellMachine m("4 SNAP ESC SNAP ESC");
    EXPECT_EQ(m.Run(), 0);
    EXPECT_EQ(m.Run(), 0);
    ASSERT_EQ(m->Snapshots().size(), 2u);
    EXPECT_EQ(HighlightedItem(m->Snapshots()[0]), '4');
    EXPECT_EQ(HighlightedItem(m->Snapshots()[1]), '1');
}

}  // namespace
