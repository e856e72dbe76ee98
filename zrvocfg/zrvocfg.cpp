// ZRVOCFG's top level: the command-line mode for any argument, else the
// interactive mode.
#include "zrvocfg/zrvocfg.h"

#include "zrvocfg/command_line.h"
#include "zrvocfg/interactive.h"

namespace zrvocfg {

int Main(std::string_view commandTail) {
    const std::vector<std::string> arguments = SplitArguments(commandTail);
    if (arguments.empty())
        return RunInteractive();
    RunCommandLine(arguments);
    return kDone;
}

}  // namespace zrvocfg
