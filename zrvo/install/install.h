// The install/uninstall menu of main-menu item '1', the installation and the
// uninstall prompt behind it, and the rescue-disk restore of item '3'.
#pragma once

#include <cstdint>

namespace zrvo::shell {
struct ShellState;
}

namespace zrvo::install {

// Returns on ESC.
void InstallMenu(shell::ShellState& state);
// Returns when the user cancels or an error ends the attempt; a successful
// installation restarts the machine and does not return.
void RunInstallation(shell::ShellState& state);
// Returns to the install/uninstall menu.
void UninstallPrompt(shell::ShellState& state);
// Always returns to the main loop, which redraws the screen.
void RescueRestore(shell::ShellState& state);

// The drive letter a drive prompt offers first: the first fixed disk when the
// program was started from A:, else A:.
char InitialTarget(const shell::ShellState& state);

}  // namespace zrvo::install
