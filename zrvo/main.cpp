// ZRVO.EXE on the host: the menu program runs on the machine that ZORVO_MACHINE
// describes, or on the default machine. The screens behind the main-menu items
// are joined here.
#include <memory>

#include "platform/program.h"
#include "zrvo/shell/scan_setup_form.h"
#include "zrvo/shell/shell.h"

int main(int argc, char** argv) {
    return platform::RunOnHost(argc, argv, "ZRVO.EXE", [](std::string_view) {
        zrvo::shell::MenuScreens screens = zrvo::shell::ShellScreens();
        screens.scanSetupForm =
            zrvo::shell::ScanSetupScreen(std::make_shared<zrvo::shell::ScanProgramState>());
        return zrvo::shell::Run(screens);
    });
}
