// The menu program's start-up, main loop and exit, the critical-error handler
// and the drive probe built on it.
#include <string>

#include "engine/engine.h"
#include "engine/pattern_file.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "zrvo/shell/display.h"
#include "zrvo/shell/shell.h"

namespace zrvo::shell {

namespace ps = platform::screen;

namespace {

// Runs the program from start-up to exit. Run records the drive and text settings it finds, loads
// the patterns, then alternates between the main menu and the screen chosen there. That loop has
// no exit of its own; Quit ends the program and puts back what Run recorded. The critical-error
// handler and IsDriveReady work together through driveNotReady in the shared state.
constexpr uint8_t kDriveNotReadyCode = 2;

void InstallCriticalErrorHandler(ShellState& state) {
    // The lambda keeps a reference, so state must outlive every DOS call that can raise a critical
    // error.
    platform::SetCriticalErrorHandler([&state](const platform::CriticalError& error) {
        return CriticalErrorHandler(state, error);
    });
}

StartupText ReadStartupText() {
    StartupText text;
    text.mode = ps::TextMode();
    text.window = ps::GetWindow();
    text.attribute = ps::GetAttribute();
    return text;
}

void Dispatch(ShellState& state) {
    const MenuScreens& screens = state.screens;
    const SubScreen* screen = nullptr;
    switch (state.menuChoice) {
        case '4':
            screen = &screens.informationScreens;
            break;
        case '3':
            screen = &screens.rescueRestore;
            break;
        case '2':
            screen = &screens.scanSetupForm;
            break;
        default:
            screen = &screens.installMenu;
            break;
    }
    // An empty std::function throws when called, so a screen that was not given is caught here.
    if (*screen)
        (*screen)(state);
    else
        ScreenNotAvailable(state);
}

}  // namespace

int Run(const MenuScreens& screens) {
    ShellState state;
    state.screen.layout = ComputeLayout();
    state.screens = screens;
    // The reset entry FFFF:0000 is reached through platform::bios::Restart.
    state.startDrive = static_cast<char>('A' + platform::dos::GetCurrentDrive());
    state.menuChoice = '1';
    InstallCriticalErrorHandler(state);
    platform::dos::SetBreakChecking(false);
    // Must come before SetAttribute below, or Quit would restore the program's own attribute
    // instead of the one found at start-up.
    state.startup = ReadStartupText();
    state.screen.attributes = ChooseAttributes(state.startup.mode);
    ps::SetAttribute(state.screen.attributes.output);

    std::string patternName = "hvx$ptn.*";
    // Loaded before the switch to full screen, so a failure is printed as ordinary console text
    // and the menu never opens.
    if (const int16_t result = engine::ReadPatternFile(engine::kLoadPatterns, patternName,
                                                       engine::kMenuProgramSections);
        result != 0) {
        platform::console::Printf("ReadPatternFile error, return value: %d\r\n", int{result});
        return 0;
    }

    ps::SetFullScreen(true);
    for (;;) {
        // Repainted on each pass to cover what the last screen left in the image.
        FillDesktop(state.screen);
        MainMenu(state);
        Dispatch(state);
    }
}

MenuScreens ShellScreens() {
    MenuScreens screens;
    screens.informationScreens = InformationScreens;
    return screens;
}

int Main(std::string_view) {
    return Run(ShellScreens());
}

void Quit(ShellState& state, int code) {
    engine::FreePatternTables();
    // Reverses the conversion in Run: 'C' becomes 2.
    platform::dos::SetCurrentDrive(static_cast<uint8_t>(state.startDrive - 'A'));
    const StartupText& text = state.startup;
    ps::SetTextMode(text.mode);
    ps::SetWindow(text.window);
    ps::SetAttribute(text.attribute);
    ps::ClearWindow();
    ps::SetFullScreen(false);
    platform::Exit(code);
}

int IsDriveReady(ShellState& state, char letter) {
    std::string probe = "A:\\DIR.DIR";
    probe[0] = letter;
    // The handler only ever sets this flag, so a result left from an earlier probe has to be
    // cleared first.
    state.driveNotReady = false;
    platform::dos::Handle handle = 0;
    // Whether the file exists does not matter: the open is there to make DOS touch the drive. A
    // missing file fails without setting the flag, and the drive still counts as ready.
    if (!platform::Failed(platform::dos::Open(probe, platform::dos::kOpenRead, handle)))
        static_cast<void>(platform::dos::Close(handle));
    return state.driveNotReady ? -1 : 0;
}

platform::CriticalAction CriticalErrorHandler(ShellState& state,
                                              const platform::CriticalError& error) {
    if (error.code == kDriveNotReadyCode)
        state.driveNotReady = true;
    return platform::CriticalAction::Fail;
}

void ScreenNotAvailable(ShellState& state) {
    ShowErrorLine(state.screen, "THIS FUNCTION IS NOT AVAILABLE YET,", kPressKeyToContinue);
}

}  // namespace zrvo::shell
