// ZRVOPART on the host: the program runs on the machine that ZORVO_MACHINE
// describes, or on the default machine.
#include "platform/host_options.h"
#include "platform/program.h"
#include "tools/zrvopart/zrvopart.h"

namespace {

constexpr const char* kHelp =
    "Usage: zrvopart\n"
    "Writes the rescue file A:\\ZRVO.RES on the DOS machine that ZORVO_MACHINE\n"
    "names: the first hard disk's partition record, the boot record of its first\n"
    "partition and the CMOS hard disk types, for ZRVO's Rescue Disk item.\n"
    "\n"
    "Exit status: 0 written, 1 an argument was given (the usage is shown),\n"
    "2 hard disk not readable, 4 diskette in A: not ready, write-protected or full,\n"
    "3 a fault of the machine. --version shows the suite's and the pattern set's\n"
    "versions.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = platform::AnswerHostOptions(argc, argv, "zrvopart", kHelp))
        return *answered;
    return platform::RunOnHost(argc, argv, "PART.EXE", zrvopart::Main);
}
