// The scan setup form behind main-menu item 2: the drive, a directory or file
// text in its own window, four options, the checks of the drive and the name,
// and the scan run in the output window. The form stays open for the next scan;
// ESC returns to the main menu.
#pragma once

#include <memory>
#include <string>

#include "zrvo/scan/scan_state.h"
#include "zrvo/shell/shell.h"

namespace zrvo::shell {

// What the form keeps for the program's life: its option values and the scanning
// state (memory and boot sector are checked in the first run only).
struct ScanProgramState {
    ScanState scan;
    bool includeSubdirectories = true;
    bool promptWhenFound = true;
    char presetAction = 'D';
    bool createReport = true;
};

void ScanSetupForm(ShellState& shell, ScanProgramState& program);
// The form's box with its labels and key-hint line, shown with its shadow.
void DrawScanForm(ShellState& shell, const ScanProgramState& program);
// The one-line window of the directory text, rows 8-10.
void DrawDirectoryWindow(ShellState& shell);

// The form as a main-menu screen, with its program-life state held by the screen.
SubScreen ScanSetupScreen(std::shared_ptr<ScanProgramState> program);

}  // namespace zrvo::shell
