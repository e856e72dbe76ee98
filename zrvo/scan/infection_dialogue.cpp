// A stand-in for the infection dialogue until the cleaner's dialogue takes its
// place: it announces the find as the dialogue does and always takes No change,
// so the walk, the counters and the report can be used and tested meanwhile.
#include "zrvo/scan/infection_dialogue.h"

#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "scan-common/packer_line.h"

namespace zrvo {

using namespace platform;

char InfectionDialogue(ScanState& state, std::string_view virusName, std::string_view fullName,
                       uint8_t packerKind, uint16_t /*virusNumber*/) {
    ++state.counters.infectionIncidents;
    dos::DisplayString("\a");
    const std::string name(virusName);
    const std::string file(fullName);
    console::ConsolePrintf("\n\r\n\r%s", "Found Virus ");
    console::ConsolePrintf("'%s'%s%s.", name.c_str(), " in ", file.c_str());
    state.Report("\n\n%s", "Found Virus ");
    state.Report("'%s'%s%s.", name.c_str(), " in ", file.c_str());
    if (const char* line = scan_common::PackerLine(packerKind)) {
        console::ConsolePrintf("\n\r%s", line);
        state.Report("\n%s", line);
    }
    console::ConsolePrintf("\n\r%s", "       C)lean , D)elete , R)ename , N)o change ?");
    console::ConsolePrintf("%s\n\r", "No change");
    state.Report("%s", "  (File no change).");
    return 'N';
}

}  // namespace zrvo
