// The uninstall prompt: the drive to take the suite off, then the removal in
// the output window.
#include "platform/console.h"
#include "zrvo/install/drive_prompt.h"
#include "zrvo/install/install.h"
#include "zrvo/install/remove_installation.h"
#include "zrvo/shell/display.h"
#include "zrvo/shell/key_hints.h"
#include "zrvo/shell/shell.h"

namespace zrvo::install {

// A typed letter only changes prompt.target; Enter is what starts the removal. The function
// returns after Escape or one completed removal.
void UninstallPrompt(shell::ShellState& state) {
    ScreenState& s = state.screen;
    DrivePrompt prompt = OpenDrivePrompt(state, kUninstallDriveLabel, KeyHint::Uninstall,
                                         s.layout.uninstallInputColumn);
    for (;;) {
        const PromptKey key = ReadPromptKey(state, prompt);
        if (key.kind == PromptKey::Kind::Escape) {
            SetFullScreenWindow();
            return;
        }
        if (key.kind == PromptKey::Kind::Letter) {
            // The drive the program was started from may be chosen.
            TakeLetter(state, prompt, key);
            continue;
        }
        // Saved before the message and box are drawn, so that a drive that is not ready can be
        // answered by restoring the prompt and asking again, with nothing deleted.
        SaveDisplay(s);
        WriteField(s, 12, 9, "UN-INSTALLING Zorvo ....", s.attributes.progress, {},
                   s.attributes.progress, s.layout.messageWidth);
        OpenOutputBox(s);
        PlaceCursor(8, 16);
        if (shell::IsDriveReady(state, prompt.target) != 0) {
            ShowErrorLine(s, "DRIVE NOT READY,", kPressKeyToAbort);
            RestoreDisplay(s);
            continue;
        }
        // RemoveInstallation opens no window of its own and lists its progress in the current one,
        // so this has to come first.
        SetOutputWindow();
        RemoveInstallation(prompt.target, RemovalMode::Uninstall);
        platform::console::ConsolePrintf("\n\r Press ENTER to continue ... ");
        ParkCursor();
        // Holds the list of deleted files on the screen until Enter; other keys are dropped.
        while (ReadKey() != key::kEnter) {
        }
        SetFullScreenWindow();
        return;
    }
}

}  // namespace zrvo::install
