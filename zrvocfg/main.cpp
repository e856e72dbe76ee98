// ZRVOCFG.EXE on the host: the program runs on the machine that ZORVO_MACHINE
// describes, or on the default machine.
#include "platform/host_options.h"
#include "platform/program.h"
#include "zrvocfg/zrvocfg.h"

namespace {

// The exit statuses named here have to stay in step with what the interactive mode returns: 0 when
// done, 1 when the settings could not be saved.
constexpr const char* kHelp =
    "Usage: zrvocfg [/option+|- ...]\n"
    "The resident sensor's configuration, on the DOS machine that ZORVO_MACHINE\n"
    "names. Without arguments: the four screens that edit ZRVOVT.CFG beside the\n"
    "program (the machine file's program_dir), then the offers to tell the running\n"
    "sensor and to save the file. With switches (such as /1- /EL+): only the\n"
    "running sensor's settings word changes; /H or /? shows them all.\n"
    "\n"
    "Exit status: 0, or 1 when the settings file cannot be read or saved;\n"
    "3 a fault of the machine. --version shows the suite's and the pattern set's\n"
    "versions.\n";

}  // namespace

int main(int argc, char** argv) {
    // A result here means the command line was dealt with as a host option; its value becomes the
    // exit status and the program proper does not start.
    if (auto answered = platform::AnswerHostOptions(argc, argv, "zrvocfg", kHelp))
        return *answered;
    // Main is handed over as a function, so RunOnHost decides when it runs.
    return platform::RunOnHost(argc, argv, "ZRVOCFG.EXE", zrvocfg::Main);
}
