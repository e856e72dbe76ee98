// ZRVO, the menu program: its program-wide state, the start-up and main loop,
// the main menu, the exit, and the drive probe that its screens share.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/program.h"
#include "platform/screen.h"
#include "zrvo/shell/screen_image.h"

namespace zrvo::shell {

struct ShellState;

// A screen the main menu opens; it returns to the main menu when done.
using SubScreen = std::function<void(ShellState&)>;

// The screens behind the four main-menu items. A screen that is not given shows
// on the error line that it is not available and returns to the menu.
struct MenuScreens {
    SubScreen installMenu;         // '1' Install / Uninstall
    SubScreen scanSetupForm;       // '2' Virus Scan / Removal
    SubScreen rescueRestore;       // '3' Rescue Disk
    SubScreen informationScreens;  // '4' the information pages
};

// The text mode, window and attribute the program found at start-up.
struct StartupText {
    uint8_t mode = 3;
    platform::screen::Rect window;
    uint8_t attribute = 0x07;
};

// Everything that lives for one run of the program.
struct ShellState {
    ScreenState screen;
    MenuScreens screens;
    char startDrive = 'A';
    char menuChoice = '1';  // kept while the program runs: the menu reopens on it
    bool driveNotReady = false;
    StartupText startup;
};

// The screens of the shell itself; the executable adds those of the other parts.
MenuScreens ShellScreens();
// Runs the program with these screens behind the menu items; returns the exit code.
int Run(const MenuScreens& screens);
// The program's entry with the shell's screens (no arguments are read).
int Main(std::string_view commandTail);

// Frees the pattern tables, makes the start drive current, restores the start-up
// text mode, clears the screen and ends the program with code.
[[noreturn]] void Quit(ShellState& state, int code);

// The DOS critical-error handler of the whole run: every critical error fails the
// DOS call, so DOS never asks Abort, Retry, Fail; a drive that is not ready is
// remembered in driveNotReady.
platform::CriticalAction CriticalErrorHandler(ShellState& state,
                                              const platform::CriticalError& error);

// 0 when the drive answers, -1 when it is not ready (no DOS prompt either way).
int IsDriveReady(ShellState& state, char letter);

// The main menu until ENTER (which leaves the choice in menuChoice); ESC quits.
void MainMenu(ShellState& state);
// The three information pages; ESC returns.
void InformationScreens(ShellState& state);
// What an item without its screen shows.
void ScreenNotAvailable(ShellState& state);

}  // namespace zrvo::shell
