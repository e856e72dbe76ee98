// ZRVO.EXE on the host: the menu program runs on the machine that ZORVO_MACHINE
// describes, or on the default machine. The screens behind the main-menu items
// are joined here.
#include <memory>

#include "platform/program.h"
#include "zrvo/install/install.h"
#include "zrvo/shell/scan_setup_form.h"
#include "zrvo/shell/shell.h"

int main(int argc, char** argv) {
    return platform::RunOnHost(argc, argv, "ZRVO.EXE", [](std::string_view) {
        // The scan form and the installation's pre-scan share the scanning state:
        // memory and boot sector are checked in the program's first scan only.
        const auto scanning = std::make_shared<zrvo::shell::ScanProgramState>();
        zrvo::shell::MenuScreens screens = zrvo::shell::ShellScreens();
        screens.scanSetupForm = zrvo::shell::ScanSetupScreen(scanning);
        screens.installMenu = zrvo::install::InstallScreen(scanning);
        screens.rescueRestore = zrvo::install::RescueRestore;
        return zrvo::shell::Run(screens);
    });
}
