// ZRVOSCAN.EXE on the host: the program runs on the machine that ZORVO_MACHINE
// describes, or on the default machine. --help and --version are answered first.
#include "platform/host_options.h"
#include "platform/program.h"
#include "zrvoscan/zrvoscan.h"

namespace {

// Starts the scanner as a host program: a request that AnswerHostOptions can answer ends it at
// once, and otherwise RunOnHost runs the scanner's Main with a command tail and supplies the exit
// status.
constexpr const char* kHelp =
    "Usage: zrvoscan [-option | /option] Drive:[path[filename]] ...\n"
    "The command-line virus scanner, on the DOS machine that ZORVO_MACHINE names\n"
    "(default: A: the distribution folder, C: the current folder, start in A:\\).\n"
    "\n"
    "  -A   scan every file, not only .EXE, .COM, .SYS and .BIN\n"
    "  -D   ask, after each infected file, whether to delete it\n"
    "  -S   include subdirectories (a bare drive such as C: turns it on)\n"
    "  -R[name]  write the findings to a record file (default ZORIDUZ.RPT)\n"
    "  -NM  do not scan memory\n"
    "  -NB  do not scan the boot sector and partition record\n"
    "\n"
    "Exit status: 0 nothing found, 1 usage shown, 2 pattern file not loaded,\n"
    "252 drive not found, 253 infected files found, 254 virus in memory,\n"
    "3 a fault of the machine. --version shows the suite's and the pattern set's\n"
    "versions. To scan an image or folder without a machine file: zrvobatch.\n";

}  // namespace

int main(int argc, char** argv) {
    // Tests whether there is an answer, not its value, so an answered status of 0 also ends the
    // program here.
    if (auto answered = platform::AnswerHostOptions(argc, argv, "zrvoscan", kHelp))
        return *answered;
    // Calls the overload that takes the tail alone, so the scan runs without gathering its finds
    // as records.
    return platform::RunOnHost(argc, argv, "ZRVOSCAN.EXE",
                               [](std::string_view tail) { return zrvoscan::Main(tail); });
}
