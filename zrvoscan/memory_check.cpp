// CheckMemory: the progress line "Scanning memory  NNNK " over the shared memory
// walk, and the announcement of a virus active in memory.
#include "engine/engine.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "scan-common/key_wait.h"
#include "scan-common/memory_walk.h"
#include "zrvoscan/scan_run.h"

namespace zrvoscan {

using namespace platform;

namespace {

// Runs the memory scan once its progress line is on the screen, and announces a virus if the walk
// reports one. WalkMemory drives the callback that redraws the line and leaves the name in
// run.virusName. A hit makes CheckMemory return true, on which ScanTargets ends the whole run.
constexpr const char* kScanningMemory = "Scanning memory ";
constexpr const char* kRebootLine1 = "   Reboot the system from a clean, write protected";
constexpr const char* kRebootLine2 = "   system diskette and then re-run.";

void ReportMemoryInfection(ScanRun& run) {
    // Pads the shared name in place, so the find must already have been stored.
    PadVirusName(run.virusName);
    if (run.ReportMode()) {
        run.record->Printf("\n");
        run.record->Printf(" Found Virus %s in memory.", run.virusName.data());
        run.record->Printf("\n%s", kRebootLine1);
        run.record->Printf("\n%s", kRebootLine2);
        return;
    }
    console::Printf("\n\r");
    console::Printf(" Found Virus %s in memory.", run.virusName.data());
    console::Printf("\n\r%s", kRebootLine1);
    console::Printf("\n\r%s", kRebootLine2);
    console::Printf("\a\a\a");
    console::Printf("\n   Press [ENTER] to continue ..\n");
    dos::DisplayString("\a");
    scan_common::WaitForKeyIn("\r");
}

}  // namespace

bool CheckMemory(ScanRun& run) {
    // Taken before the first print, so each redraw starts at the same place.
    const console::Cursor start = console::GetCursor();
    console::Printf("%s 000K ", kScanningMemory);
    const auto progress = [&](unsigned kb) {
        console::SetCursor(start);
        // Three digits keep the width of the first line: 64 is shown as 064K.
        console::Printf("%s %03uK ", kScanningMemory, kb);
    };
    if (scan_common::WalkMemory(progress, run.virusName) == 0)
        return false;
    // RunScan reads this flag when a break interrupts the key wait below, and still returns
    // kVirusInMemory.
    run.virusInMemory = true;
    if (run.finds != nullptr)
        run.finds->memoryVirus = run.virusName.data();
    ReportMemoryInfection(run);
    return true;
}

}  // namespace zrvoscan
