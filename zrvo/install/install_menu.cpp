// The install/uninstall menu: two item boxes and the description of the
// selected one; ENTER runs it and the menu is drawn afresh.
#include <array>

#include "zrvo/install/install.h"
#include "zrvo/install/remove_installation.h"
#include "zrvo/shell/display.h"
#include "zrvo/shell/key_hints.h"
#include "zrvo/shell/menu_boxes.h"
#include "zrvo/shell/scan_setup_form.h"
#include "zrvo/shell/shell.h"

namespace zrvo::install {

namespace {

// Runs a two-item menu in two nested loops: the outer one draws the whole screen, the inner one
// redraws the boxes and the description for each key. The selection is the character '1' or '2',
// which indexes this table as choice - '1' and also picks the description and the action, so the
// order here must match the tests for '1'.
const std::array<shell::MenuItemBox, 2> kItems = {{
    {7, "    Install      "},
    {11, "    Uninstall    "},
}};

void WriteItemDescription(ScreenState& s, int x, char item) {
    if (item == '1') {
        shell::WriteDescription(
            s, x, 8,
            {"                Install", " ", "During installation, Zorvo will scan",
             "all programs currently loaded into", "memory and all files residing on the",
             "installation drive.  If your system", "becomes infected with a virus, Zorvo",
             "will identify the virus and give you", "the option of deleting or removing",
             "the infected file."});
    } else {
        shell::WriteDescription(
            s, x, 8,
            {"               Uninstall", " ", "The uninstall function will remove",
             "all Zorvo files from the installation", "drive and from the AUTOEXEC.BAT file",
             "on which Zorvo is currently installed."});
    }
}

}  // namespace

// Started from A: with C: as the first fixed disk, this gives 'C'; started from C:, it gives 'A'.
// With no fixed disk found, a start from A: gives 'B'.
char InitialTarget(const shell::ShellState& state) {
    return state.startDrive == 'A' ? FirstFixedDrive() : 'A';
}

shell::SubScreen InstallScreen(std::shared_ptr<shell::ScanProgramState> scanning) {
    // The lambda keeps its own shared_ptr, so the scan state lives at least as long as the screen
    // that refers to it.
    return [scanning](shell::ShellState& state) { InstallMenu(state, scanning->scan); };
}

void InstallMenu(shell::ShellState& state, ScanState& scan) {
    ScreenState& s = state.screen;
    const int boxColumn = s.layout.frameLeft + 4;
    // Declared outside both loops so that the selection survives the full redraw after a command.
    char choice = '1';
    for (;;) {
        DrawMainFrame(s);
        DrawTitledTopLine(s);
        WriteMarkup(s, s.layout.frameLeft + 6, 23,
                    KeyHintMarkup(KeyHint::Menu, s.attributes.colour));
        ShowImage(s);
        for (;;) {
            // Both boxes are drawn plain before the chosen one is highlighted, which clears the
            // highlight of the previous choice.
            for (const shell::MenuItemBox& box : kItems)
                shell::DrawItemBox(s, boxColumn, box, s.attributes.frame);
            DrawDescriptionPane(s);
            shell::DrawItemBox(s, boxColumn, kItems[static_cast<size_t>(choice - '1')],
                               s.attributes.highlight);
            WriteItemDescription(s, 36, choice);
            ShowImage(s);
            ParkCursor();
            const uint16_t key = ReadKey();
            if (key == key::kEscape)
                return;
            if (key == key::kEnter) {
                if (choice == '1')
                    RunInstallation(state, scan);
                else
                    UninstallPrompt(state);
                // Leaves the inner loop only, so the outer one draws the frame again over what the
                // command left.
                break;
            }
            // A result of 0 keeps the current choice; any other becomes the next index into kItems
            // and must be '1' or '2'.
            if (const char item = shell::SelectItem(key, choice, '2'))
                choice = item;
        }
    }
}

}  // namespace zrvo::install
