// The uninstall prompt: the drive to take the suite off, then the removal in
// the output window.
#include <cctype>

#include "platform/console.h"
#include "zrvo/install/install.h"
#include "zrvo/install/remove_installation.h"
#include "zrvo/shell/display.h"
#include "zrvo/shell/key_hints.h"
#include "zrvo/shell/shell.h"

namespace zrvo::install {

void UninstallPrompt(shell::ShellState& state) {
    ScreenState& s = state.screen;
    const uint8_t box = s.attributes.inputBox;
    const int column = s.layout.uninstallInputColumn;
    DrawPromptBox(s);
    WriteString(s, 12, 7, kUninstallDriveLabel, box);
    WriteMarkup(s, 12, 10, KeyHintMarkup(KeyHint::Uninstall, s.attributes.colour));
    ShowImage(s);
    DrawShadow(s, 7, 5, 75, 11);
    char target = InitialTarget(state);
    PutCell(s, column, 7, static_cast<uint8_t>(target), box);
    const char last = FirstFixedDrive();
    for (;;) {
        PlaceCursor(column, 7);
        const uint16_t key = ReadKey();
        if (key == key::kEscape) {
            SetFullScreenWindow();
            return;
        }
        if (key == key::kEnter) {
            SaveDisplay(s);
            WriteField(s, 12, 9, "UN-INSTALLING Zorvo ....", s.attributes.progress, {},
                       s.attributes.progress, s.layout.messageWidth);
            OpenOutputBox(s);
            PlaceCursor(8, 16);
            if (shell::IsDriveReady(state, target) != 0) {
                ShowErrorLine(s, "DRIVE NOT READY,", kPressKeyToAbort);
                RestoreDisplay(s);
                continue;
            }
            SetOutputWindow();
            RemoveInstallation(target, RemovalMode::Uninstall);
            platform::console::ConsolePrintf("\n\r Press ENTER to continue ... ");
            ParkCursor();
            while (ReadKey() != key::kEnter) {
            }
            SetFullScreenWindow();
            return;
        }
        const int upper = key < 0x100 ? std::toupper(key) : 0;
        if (upper >= 'A' && upper <= last) {
            target = static_cast<char>(upper);
            PutCell(s, column, 7, static_cast<uint8_t>(key), box);
        } else {
            ShowErrorLine(s, "INVALID INPUT,", kPressKeyToContinue);
        }
    }
}

}  // namespace zrvo::install
