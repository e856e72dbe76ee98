// ZRVO.EXE on the host: the menu program runs on the machine that ZORVO_MACHINE
// describes, or on the default machine. The screens behind the main-menu items
// are joined here.

#include "platform/host_options.h"
#include "platform/program.h"
#include "zrvo/install/install.h"
#include "zrvo/shell/shell.h"

namespace {

constexpr const char* kHelp =
    "Usage: zrvo\n"
    "The full-screen menu program, on the DOS machine that ZORVO_MACHINE names\n"
    "(default: A: the distribution folder, C: the current folder, start in A:\\):\n"
    "install and uninstall, virus scan and removal, rescue disk, information.\n"
    "It takes no arguments. Keys: arrows and TAB move, ENTER opens, ESC leaves.\n"
    "\n"
    "Headless: ZORVO_SCREEN=DIR writes the last screen to DIR/final.txt, and the\n"
    "key-script word SNAP in ZORVO_KEYS writes DIR/snap-N.txt (see zorvo-machine(5)).\n"
    "Exit status: 0, or 1 when an installation finds too little space;\n"
    "3 a fault of the machine. --version shows the suite's and the pattern set's\n"
    "versions.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = platform::AnswerHostOptions(argc, argv, "zrvo", kHelp))
        return *answered;
    return platform::RunOnHost(argc, argv, "ZRVO.EXE", [](std::string_view) {
        return zrvo::shell::Run(zrvo::install::ProgramScreens());
    });
}
