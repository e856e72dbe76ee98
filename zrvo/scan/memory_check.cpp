// CheckMemory: the shared memory walk with its progress in the output window,
// and the announcement of a virus active in memory, which waits for Enter.
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "scan-common/key_wait.h"
#include "scan-common/memory_walk.h"
#include "zrvo/scan/checks.h"

namespace zrvo {

using namespace platform;

namespace {

// CheckMemory clears state.virusName, hands it to the shared walk, and on a nonzero result lets
// ReportMemoryInfection print what it then holds. A true result makes RunScan skip both the boot
// check and the directory walk. As memoryAndBootChecked then stays false, the next run with the
// same state checks memory again.
constexpr const char* kScanningMemory = "Scanning memory ";

void ReportMemoryInfection(ScanState& state) {
    const char* name = state.virusName.data();
    state.Report("\n\n%s%s%s", "Found Virus ", name, " in memory.");
    dos::DisplayString("\a");
    console::ConsolePrintf("\n\r\n\r%s%s%s", "Found Virus ", name, " in memory.");
    console::ConsolePrintf("\n\r%s", "   Reboot the system from a clean, write protected");
    console::ConsolePrintf("\n\r%s", "   system diskette and then re-run Virus Scan.");
    console::ConsolePrintf("\n\r%s\n\r\r", "   Press [ENTER] to continue ..");
    scan_common::WaitForKeyIn("\r");
}

}  // namespace

bool CheckMemory(ScanState& state) {
    const console::Cursor start = console::GetCursor();
    state.Report("\n%s ...", kScanningMemory);
    // The cursor returns to where it stood on entry, so each call overwrites the same line; three
    // digits keep its width steady, 64 showing as "064K".
    const auto progress = [&](unsigned kb) {
        console::SetCursor(start);
        console::ConsolePrintf("\r%s %03uK ", kScanningMemory, kb);
    };
    progress(0);
    state.virusName.fill('\0');
    if (scan_common::WalkMemory(progress, state.virusName) == 0) {
        state.Report("\n No viruses found in memory.\n");
        return false;
    }
    ReportMemoryInfection(state);
    return true;
}

}  // namespace zrvo
