// The run of ZRVOSCAN: command line, record file, header, pattern file, the
// targets in command-line order with their checks and walks, and the summary.
#include <optional>
#include <string>

#include "engine/engine.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/program.h"
#include "scan-common/date_line.h"
#include "scan-common/key_wait.h"
#include "zrvoscan/scan_finds.h"
#include "zrvoscan/scan_run.h"
#include "zrvoscan/zrvoscan.h"

namespace zrvoscan {

using namespace platform;

namespace {

void OpenRecordFile(ScanRun& run) {
    if (!run.options.reportMode)
        return;
    run.record = TextStream::Open(run.options.reportFileName, "w");
    if (run.record)
        return;
    run.options.reportMode = false;
    console::Printf(
        "\n\r%s\n\r",
        "Cann't open a record file! Please Press any key for displaying on the screen.");
    scan_common::WaitForAnyKey();
    console::Printf("\n\r");
}

void WriteHeader(ScanRun& run) {
    if (run.ReportMode()) {
        run.record->Write(scan_common::DateLine());
        run.record->Printf("\n%s\n", kTitleLine);
        run.record->Printf("\n%s\n", "Verifying for known viruses.");
    } else {
        console::Printf("\n\r%s\n\r", kTitleLine);
        console::Printf("\n\r%s\n\r", "Verifying for known viruses.");
    }
}

// A bare drive ('A:') or a drive root ('A:\') is taken as typed; anything else
// through the fully qualified name service. false: the drive does not exist.
bool ResolveTarget(ScanRun& run, const std::string& target) {
    const bool bareDrive = !target.empty() && target.back() == ':';
    const bool driveRoot = target.size() == 3 && target[1] == ':' && target[2] == '\\';
    if (bareDrive || driveRoot) {
        run.currentPath = target;
        if (bareDrive) {
            run.currentPath += '\\';
            run.options.includeSubdirectories = true;
        }
        char& first = run.currentPath[0];
        if (first >= 'a' && first <= 'z')
            first = static_cast<char>(first - 'a' + 'A');
        return true;
    }
    return !Failed(dos::Truename(target, run.currentPath));
}

// Reads the waiting keys up to the first Esc; false when there was none.
bool EscPressed() {
    while (dos::KeyAvailable()) {
        if (scan_common::ReadKeyPress() == scan_common::kEsc)
            return true;
    }
    return false;
}

void WriteSummary(ScanRun& run) {
    const bool report = run.ReportMode();
    if (!report)
        console::Printf("\n\r%s", kTitleLine);
    else if (run.aborted)
        run.record->Printf("\n%s", "Program aborted by user.");
    if (run.filesChecked == 0)
        return;
    if (report)
        run.record->Printf("\n\n%u%s", run.filesChecked, " files have been checked.");
    else
        console::Printf("\n\r%u%s", run.filesChecked, " files have been checked.");
    if (run.infectedFiles > 0) {
        if (report) {
            run.record->Printf("\n");
            run.record->Printf(" Found %u files containing viruses.", run.infectedFiles);
        } else {
            console::Printf("\n\r");
            console::Printf(" Found %u files containing viruses.", run.infectedFiles);
        }
    } else if (report) {
        run.record->Printf("\n%s\n", " No viruses found.");
    } else {
        console::Printf("\n\r%s\n\r", " No viruses found.");
    }
}

// Closes the record file. A break that the close itself notices is taken and the
// close made again: the program is ending, and its record file must be complete.
void CloseRecordFile(ScanRun& run) {
    if (!run.record)
        return;
    for (;;) {
        try {
            run.record->Close();
            return;
        } catch (const BreakInterrupt&) {
        }
    }
}

// The targets in command-line order. Returns an exit status when the run ends at
// once (drive not found, virus in memory).
std::optional<int> ScanTargets(ScanRun& run) {
    for (const std::string& target : run.targets) {
        run.argumentCopy = target;
        if (!ResolveTarget(run, target)) {
            console::Printf("\n\r%s", "ERROR: Drive not found.");
            return kDriveNotFound;
        }
        if (!run.options.skipMemory) {
            if (CheckMemory(run))
                return kVirusInMemory;
            run.options.skipMemory = true;
        }
        if (!run.options.skipBoot)
            CheckBootSector(run);
        if (EscPressed()) {
            run.aborted = true;
            break;
        }
        ScanTarget(run);
        if (run.aborted)
            break;
    }
    return std::nullopt;
}

int RunScan(ScanRun& run) {
    dos::SetBreakChecking(false);
    OpenRecordFile(run);
    WriteHeader(run);

    std::string patternName = "hvx$ptn.*";
    if (const int16_t result = engine::ReadPatternFile(0, patternName, 0x0F); result != 0) {
        console::Printf("\n\rReadPatternFile error, return value: %d\n\r", int{result});
        if (run.ReportMode())
            run.record->Printf("\nReadPatternFile error, return value: %d\n", int{result});
        CloseRecordFile(run);
        return kPatternFileError;
    }

    // The run's recovery point. BreakHandler, the INT 23h handler, is the throw of
    // BreakInterrupt from the DOS call that noticed the break: outside a walk it
    // lands here and the run goes straight to the summary.
    SetBreakHandler(true);
    dos::SetBreakChecking(true);
    std::optional<int> endedAtOnce;
    try {
        endedAtOnce = ScanTargets(run);
    } catch (const BreakInterrupt&) {
        dos::SetBreakChecking(false);
        // A break while a virus in memory is announced does not make the run a clean one.
        if (run.virusInMemory)
            endedAtOnce = kVirusInMemory;
    }
    // The tables go in every case, so that a run leaves nothing behind in the engine.
    engine::FreePatternTables();
    if (endedAtOnce) {
        CloseRecordFile(run);
        return *endedAtOnce;
    }

    try {
        WriteSummary(run);
    } catch (const BreakInterrupt&) {
        // A break lands on the recovery point before the summary, which then starts
        // again with break checking off.
        dos::SetBreakChecking(false);
        WriteSummary(run);
    }
    CloseRecordFile(run);
    return run.infectedFiles > 0 ? kInfectedFiles : kClean;
}

int Main(std::string_view commandTail, ScanFinds* finds) {
    ScanRun run;
    run.finds = finds;
    CommandLine line;
    if (!ParseCommandLine(commandTail, line)) {
        ShowUsage();
        return kUsageShown;
    }
    run.options = line.options;
    run.targets = std::move(line.targets);
    const int status = RunScan(run);
    if (finds != nullptr)
        finds->filesChecked = run.filesChecked;
    return status;
}

}  // namespace

int Main(std::string_view commandTail) {
    return Main(commandTail, nullptr);
}

int Main(std::string_view commandTail, ScanFinds& finds) {
    finds = ScanFinds{};
    return Main(commandTail, &finds);
}

}  // namespace zrvoscan
