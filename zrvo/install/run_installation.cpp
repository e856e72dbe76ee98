// placeholder until the scan run lands
#include "zrvo/install/install.h"
#include "zrvo/shell/shell.h"
namespace zrvo::install {
void RunInstallation(shell::ShellState& state) {
    shell::ScreenNotAvailable(state);
}
}  // namespace zrvo::install
