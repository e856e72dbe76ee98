// ZRVOCFG.EXE on the host: the program runs on the machine that ZORVO_MACHINE
// describes, or on the default machine.
#include "platform/program.h"
#include "zrvocfg/zrvocfg.h"

int main(int argc, char** argv) {
    return platform::RunOnHost(argc, argv, "ZRVOCFG.EXE", zrvocfg::Main);
}
