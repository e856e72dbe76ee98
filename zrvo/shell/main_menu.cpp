// The main menu: title bar, the main frame with its four item boxes, and the
// description of the selected item.
#include <array>

#include "zrvo/shell/display.h"
#include "zrvo/shell/key_hints.h"
#include "zrvo/shell/menu_boxes.h"
#include "zrvo/shell/shell.h"

namespace zrvo::shell {

namespace {

// Shows the four main items and returns when Enter is pressed, leaving the pick in
// state.menuChoice for the caller. The choice is a character that also indexes the item table and
// selects the description, so it must be '1' to '4' on entry. It lives in ShellState, so a later
// call opens with the same item highlighted. The fixed parts are drawn once by DrawMenuScreen,
// while boxes and description are repainted after every key.
const std::array<MenuItemBox, 4> kItems = {{
    {6, " Install / Uninstall  "},
    {10, " Virus Scan / Removal "},
    {14, " Rescue Disk          "},
    {18, " Vantu's Anti-Virus   ", " Assurance Plan       "},
}};

void WriteItemDescription(ScreenState& s, int x, char item) {
    switch (item) {
        case '1':
            WriteDescription(
                s, x, 8,
                {"          Install / Uninstall", " ", "When installing Zorvo, all files will",
                 "be scanned to assure that your computer",
                 "is virus-free.  If you choose to remove", "Zorvo, simply perform the 'Uninstall'",
                 "procedure."});
            break;
        case '2':
            WriteDescription(
                s, x, 8,
                {"         Virus  Scan / Removal", " ", "The Zorvo Virus Scan function will",
                 "scan all selected drives, directories,", "and files which enter your system via",
                 "floppy diskettes, file transfer", "programs, computer networks, or",
                 "Bulletin Board Systems(BBS).  The", "removal function cleans infected file",
                 "by removing only the virus, leaving the",
                 "file intact.  A pre-cleaned backup file",
                 "will be created before cleaning begins."});
            break;
        case '3':
            WriteDescription(s, x, 8,
                             {"              Rescue Disk", " ", "The Rescue Disk will recover your",
                              "hard drive if a virus infection does", "not allow you to boot up."});
            break;
        // Serves item '4', the last value that SelectItem can return for this menu.
        default:
            WriteDescription(s, x, 8,
                             {"  Vantu's Anti-Virus Assurance Plan",
                              {},
                              "     1. Updates/Upgrades",
                              "     2. Technical Support",
                              "     3. Additional Products"});
            break;
    }
}

void DrawMenuScreen(ScreenState& s) {
    DrawTitleBar(s);
    ShowImage(s);
    DrawMainFrame(s);
    DrawTitledTopLine(s);
    WriteMarkup(s, s.layout.frameLeft + 6, 23, KeyHintMarkup(KeyHint::Menu, s.attributes.colour));
    ShowImage(s);
}

}  // namespace

void MainMenu(ShellState& state) {
    ScreenState& s = state.screen;
    const int boxColumn = s.layout.frameLeft + 2;
    DrawMenuScreen(s);
    for (;;) {
        // The boxes start plain on every pass, so the item that was selected before loses its
        // highlight.
        for (const MenuItemBox& box : kItems)
            DrawItemBox(s, boxColumn, box, s.attributes.frame);
        DrawDescriptionPane(s);
        // The choice '3' gives index 2, the box at row 14. A value outside '1' to '4' would read
        // past the table.
        DrawItemBox(s, boxColumn, kItems[static_cast<size_t>(state.menuChoice - '1')],
                    s.attributes.highlight);
        WriteItemDescription(s, s.layout.frameLeft + 34, state.menuChoice);

        // Boxes, pane and text are completed in the image first, so a new selection appears in one
        // step.
        ShowImage(s);
        ParkCursor();
        const uint16_t key = ReadKey();
        // The choice already follows the highlight, so Enter has nothing to store.
        if (key == key::kEnter)
            return;
        if (key == key::kEscape)
            Quit(state, 0);
        // The last item makes the selection wrap: Down on '4' gives '1', and Up on '1' gives '4'.
        // Other keys give 0 and leave the choice alone.
        if (const char item = SelectItem(key, state.menuChoice, '4'))
            state.menuChoice = item;
    }
}

}  // namespace zrvo::shell
