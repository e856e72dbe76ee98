// RunScan and WriteVolumeLine: the report file with its retry prompt, the header,
// the first run's memory and boot checks, the walk with the target's drive
// current, and the summary with every count.
#include "zrvo/scan/run_scan.h"

#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "scan-common/date_line.h"
#include "scan-common/key_wait.h"
#include "scan-common/volume_label.h"
#include "zrvo/scan/checks.h"
#include "zrvo/scan/directory_walk.h"

namespace zrvo {

using namespace platform;

namespace {

// RunScan copies the options into the shared ScanState, opens the report and clears the counters,
// then passes that state through the checks, WalkTarget and WriteSummary. The checks run until
// they have once completed without a find in memory, which memoryAndBootChecked remembers between
// runs. WalkTarget splits the target before it switches drives, and the walk fills the counters
// that WriteSummary reads. After the report is opened, the paths through RunScan meet at its end,
// where the report is closed.
constexpr size_t kLongestTargetPath = 255;

char UpperCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Creates "X:\zrvo.rpt" in the root of the target's drive. When it cannot be
// created, Enter tries again and Esc goes on without a report.
void OpenReport(ScanState& state, ScanOptions& options) {
    state.report.reset();
    if (!options.createReport)
        return;
    std::string name = "c:\\zrvo.rpt";
    // The target's first character replaces the 'c': "D:\GAMES" gives "D:\zrvo.rpt".
    name[0] = options.targetPath.empty() ? '\0' : options.targetPath[0];
    for (;;) {
        state.report = TextStream::Open(name, "w");
        if (state.ReportOpen())
            return;
        console::ConsolePrintf("\n\r%s%c\a", "Cannot create report on drive : ", name[0]);
        console::ConsolePrintf("\n\r%s\n\r", " Press [ENTER] to try again, [ESC] to continue.");
        if (scan_common::WaitForKeyIn("\r\x1b") == scan_common::kEsc) {
            state.report.reset();
            // This changes the caller's options, so a later run with them does not ask about the
            // report again.
            options.createReport = false;
            return;
        }
    }
}

void ShowAndReport(ScanState& state, const char* text) {
    console::ConsolePrintf("\n\r%s\n\r", text);
    state.Report("\n%s\n", text);
}

void WriteSummary(ScanState& state) {
    const RunCounters& c = state.counters;
    console::ConsolePrintf("\n\r%s\n\r", kScanTitleLine);
    // The count is also zero when files matched but the extension filter dropped them all, as with
    // nothing but .TXT files while allFiles is off.
    if (c.filesChecked == 0) {
        ShowAndReport(state, " File(s) not found.");
        return;
    }
    console::ConsolePrintf("\n\r\n\r%u %s", unsigned{c.filesChecked}, "files have been checked.");
    state.Report("\n\n%u %s", unsigned{c.filesChecked}, "files have been checked.");
    if (c.infectionIncidents == 0) {
        ShowAndReport(state, " No viruses found.");
        return;
    }
    // Incidents count finds, not files: one file cleaned of two viruses in turn shows 1 checked, 2
    // incidents, the multiple infections line and 2 cleaned.
    console::ConsolePrintf("\n\r%s%d infection incident(s)\n\r", "Found ",
                           int{c.infectionIncidents});
    state.Report("\n%s%d infection incident(s)\n", "Found ", int{c.infectionIncidents});
    if (c.multipleInfections > 0) {
        console::ConsolePrintf("\n\r  ( Multiple infections ! )");
        state.Report("\n  ( Multiple infections ! )");
    }
    if (c.filesCleaned > 0) {
        console::ConsolePrintf("\n\r%d%s", int{c.filesCleaned}, " file(s) have been cleaned.");
        state.Report("\n%d%s", int{c.filesCleaned}, " file(s) have been cleaned.");
    }
    if (c.filesDeleted > 0) {
        console::ConsolePrintf("\n\r%d%s", int{c.filesDeleted}, " file(s) have been deleted.");
        state.Report("\n%d%s", int{c.filesDeleted}, " file(s) have been deleted.");
    }
    if (c.filesRenamed > 0) {
        console::ConsolePrintf("\n\r%d%s\n\r", int{c.filesRenamed}, " file(s) have been renamed.");
        state.Report("\n%d%s\n", int{c.filesRenamed}, " file(s) have been renamed.");
    }
}

// Steps 8 to 10: the walk with the target's drive current, then the summary.
// The drive and its directory current before are made current again.
int8_t WalkTarget(ScanState& state, const ScanOptions& options) {
    std::string directory = options.targetPath;
    // Works on a copy, so options.targetPath keeps the drive letter read below. If "C:\DOS\*.COM"
    // cannot be entered as a directory, the copy becomes "C:\DOS" and state.fileSpec "*.COM".
    SplitTargetPath(state, directory);

    const uint8_t startDrive = dos::GetCurrentDrive();
    const char letter = UpperCase(options.targetPath[0]);
    const auto drive = static_cast<uint8_t>(letter - 'A');
    std::string startDirectory;
    // DOS leaves the current drive as it was when the letter names no drive within
    // its drives; the walk would then run on the wrong drive.
    const uint8_t drives = dos::SetCurrentDrive(drive);
    // The call returns the number of drives while `drive` counts from 0, so D: (3) needs at least
    // 4. Reading the current drive back confirms that the switch took place.
    if (letter < 'A' || letter > 'Z' || drives < drive + 1 || dos::GetCurrentDrive() != drive) {
        console::ConsolePrintf("\n\r%s\n\r", "ERROR: drive not ready");
        dos::SetCurrentDrive(startDrive);
        return -1;
    }
    // Read after the switch, so this is the directory of the target's drive, not of the drive the
    // run started on.
    if (std::string current; !Failed(dos::GetCurrentDirectory(0, current)))
        startDirectory = "\\" + current;

    const int8_t result =
        static_cast<int8_t>(WalkDirectory(state, directory, options.includeSubdirectories));
    // The summary is written for a walk that ended early too, with the counts reached so far.
    WriteSummary(state);

    // startDirectory carries no drive letter, so it must be restored while the target's drive is
    // still current; after the switch back it would change the directory of the wrong drive.
    if (!startDirectory.empty())
        static_cast<void>(dos::ChangeDirectory(startDirectory));
    dos::SetCurrentDrive(startDrive);
    return result;
}

}  // namespace

void WriteVolumeLine(ScanState& state, char drive) {
    const char letter = UpperCase(drive);
    dos::MediaInfo media;
    // Media information comes first because it also holds the serial number. If the call fails or
    // DOS is older than version 4, the label is looked up separately, and no line is written when
    // there is none.
    if (letter >= 'A' && letter <= 'Z' &&
        !Failed(dos::GetMediaInfo(static_cast<uint8_t>(letter - 'A' + 1), media)) &&
        dos::GetVersion().major >= 4) {
        // The label is copied by its field size, so it needs no terminating zero; the format then
        // pads or cuts it to 11 characters.
        const std::string label(media.volumeLabel, sizeof media.volumeLabel);
        // The 32-bit serial is printed as two halves of four hex digits: 0x1A2B3C4D becomes
        // "1A2B-3C4D".
        state.Report("\n%s : %-11.11s , %s : %4.4X-%4.4X\n", "Volume label", label.c_str(),
                     "Serial number", unsigned{media.serial >> 16},
                     unsigned{media.serial & 0xFFFF});
        return;
    }
    if (const std::optional<std::string> label = scan_common::VolumeLabel(letter))
        state.Report("\n%s : %s\n", "Volume label", label->c_str());
}

int8_t RunScan(ScanState& state, ScanOptions& options) {
    state.promptWhenFound = options.promptWhenFound;
    state.presetAction = options.presetAction;
    OpenReport(state, options);
    state.counters = {};
    state.allFiles = options.allFiles;
    state.virusName.fill('\0');
    state.packerKind = 0;

    // This value stands when the path is too long, memory is infected or the target is empty,
    // since WalkTarget is then not called.
    int8_t result = -1;
    if (options.targetPath.size() > kLongestTargetPath) {
        console::ConsolePrintf("\n\r%s\n\r", "ERROR : path name too long.");
    } else {
        if (state.ReportOpen()) {
            state.report->Write(scan_common::DateLine());
            WriteVolumeLine(state, options.targetPath.empty() ? '\0' : options.targetPath[0]);
        }
        ShowAndReport(state, kScanTitleLine);
        ShowAndReport(state, "Scanning for known viruses.");

        bool virusInMemory = false;
        if (!state.memoryAndBootChecked) {
            virusInMemory = CheckMemory(state);
            if (!virusInMemory) {
                // The result is not used: a boot-sector find has been announced and the walk still
                // follows, whereas a find in memory stops the run and leaves the flag unset.
                CheckBootSector(state, options.targetPath);
                state.memoryAndBootChecked = true;
            }
        }
        if (!virusInMemory && !options.targetPath.empty())
            result = WalkTarget(state, options);
    }
    if (state.report)
        state.report->Close();
    state.report.reset();
    return result;
}

}  // namespace zrvo
