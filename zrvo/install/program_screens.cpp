// The menu program's screens as a whole: the shell's, with the scan setup form
// and the installation sharing one scanning state, and the rescue restore.
#include <memory>

#include "zrvo/install/install.h"
#include "zrvo/shell/scan_setup_form.h"

namespace zrvo::install {

shell::MenuScreens ProgramScreens() {
    // Memory and boot sector are checked in the program's first scan only, be it
    // the scan form's or the installation's pre-scan.
    const auto scanning = std::make_shared<shell::ScanProgramState>();
    shell::MenuScreens screens = shell::ShellScreens();
    screens.scanSetupForm = shell::ScanSetupScreen(scanning);
    screens.installMenu = InstallScreen(scanning);
    screens.rescueRestore = RescueRestore;
    return screens;
}

}  // namespace zrvo::install
