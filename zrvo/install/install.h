// The install/uninstall menu of main-menu item '1', the installation and the
// uninstall prompt behind it, and the rescue-disk restore of item '3'.
#pragma once

#include <cstdint>
#include <memory>

#include "zrvo/scan/scan_state.h"
#include "zrvo/shell/shell.h"

namespace zrvo::shell {
struct ScanProgramState;
}

namespace zrvo::install {

// Returns on ESC. The installation's virus scan works with the program's scan state.
void InstallMenu(shell::ShellState& state, ScanState& scan);
// The install/uninstall menu as the main menu's screen, with the scan state it
// shares with the scan setup form.
shell::SubScreen InstallScreen(std::shared_ptr<shell::ScanProgramState> scanning);
// Returns when the user cancels or an error ends the attempt; a successful
// installation restarts the machine and does not return.
void RunInstallation(shell::ShellState& state, ScanState& scan);
// Returns to the install/uninstall menu.
void UninstallPrompt(shell::ShellState& state);
// Always returns to the main loop, which redraws the screen.
void RescueRestore(shell::ShellState& state);

// All the menu program's screens, the main menu's items each leading to its own.
shell::MenuScreens ProgramScreens();

// The drive letter a drive prompt offers first: the first fixed disk when the
// program was started from A:, else A:.
char InitialTarget(const shell::ShellState& state);

}  // namespace zrvo::install
