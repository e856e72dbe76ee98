// The walk of one target: its split into a directory and a file spec, the files of
// each directory before its subdirectories, the report of an infected file and the
// delete question. The drive and directory current before the walk come back after
// it, also when a break ends it.
#include <string>

#include "engine/engine.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/program.h"
#include "scan-common/delete_infected_file.h"
#include "scan-common/key_wait.h"
#include "scan-common/packer_line.h"
#include "zrvoscan/scan_run.h"

namespace zrvoscan {

using namespace platform;

namespace {

// Walks one target and scans the files chosen in it. SplitTarget parts the path into a directory
// and a file spec, ScanTarget makes that directory current, and ScanDirectory recurses from there.
// Files are opened, scanned and deleted by bare name, so the current DOS directory and
// run.currentPath must move together. During the walk currentPath ends in a backslash, so that
// path plus name gives the full name for reports. A break arrives as an exception and ends in
// ScanTarget, which puts drive and directory back.
constexpr uint8_t kFilesMask = kReadOnly | kHidden | kSystem | kArchive;
constexpr uint8_t kEverythingMask =
    kReadOnly | kHidden | kSystem | kVolumeLabel | kDirectory | kArchive;

bool IsUpperLetter(char c) {
    return c >= 'A' && c <= 'Z';
}

// C:\DOS\*.COM becomes C:\DOS with the spec *.COM; C:\DOS, if it is a directory, keeps its path
// and gets *.*.
void SplitTarget(ScanRun& run) {
    std::string& path = run.currentPath;
    if (!path.empty() && path.back() == '\\') {
        run.fileSpec = "*.*";
    } else {
        dos::FindRecord found;
        const bool wildcard = path.find_first_of("?*") != std::string::npos;
        // A DOS search with the directory attribute also returns plain files, so the found
        // attribute is tested too. Wildcards are kept out because such a pattern could match a
        // directory by chance.
        const bool directory = !wildcard && !Failed(dos::FindFirst(path, kDirectory, found)) &&
                               (found.attribute & kDirectory) != 0;
        if (directory) {
            run.fileSpec = "*.*";
        } else {
            const size_t slash = path.rfind('\\');
            const size_t cut = slash == std::string::npos ? 0 : slash + 1;
            run.fileSpec = path.substr(cut);
            path.resize(cut);
        }
    }
    // DOS refuses a trailing backslash when changing directory, except for a root such as C:\,
    // whose three characters are kept. ScanTarget adds the backslash again for the walk.
    if (path.size() > 3 && path.back() == '\\')
        path.pop_back();
}

// "SYS", "COM", "EXE" or "BIN" after the first '.' of the name.
bool IsExecutableName(std::string_view name) {
    // The comparison is case-sensitive and expects upper-case names; a name without a dot is never
    // taken as executable.
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view extension = name.substr(dot + 1);
    return extension == "SYS" || extension == "COM" || extension == "EXE" || extension == "BIN";
}

void MoveSpinner(ScanRun& run) {
    if (!run.ReportMode())
        return;
    // Relies on WalkWithProgress having set spinnerAt before the walk.
    console::SetCursor(run.spinnerAt);
    console::WriteStdout(run.spinnerToggle ? ">" : "<");
    run.spinnerToggle = !run.spinnerToggle;
}

// A file that can't be opened isn't counted in filesChecked, and the walk goes on with the next
// one.
void ReportOpenError(ScanRun& run, const char* name) {
    if (run.finds != nullptr)
        run.finds->unreadable.push_back(run.currentPath + name);
    if (run.ReportMode()) {
        run.record->Printf("\n");
        run.record->Printf("ERROR : failed to open %s%s", run.currentPath.c_str(), name);
        run.record->Printf("\n");
        run.record->Printf("Press [ENTER] to continue.");
        return;
    }
    console::Printf("\n\r");
    console::Printf("ERROR : failed to open %s%s", run.currentPath.c_str(), name);
    console::Printf("\n\r");
    console::Printf("Press [ENTER] to continue.");
    scan_common::WaitForKeyIn("\r");
}

void ReportFileInfection(ScanRun& run, const char* name) {
    ++run.infectedFiles;
    // Stored before the padding below, so the find holds the bare virus name.
    if (run.finds != nullptr)
        run.finds->files.push_back({run.currentPath + name, run.virusName.data(), run.packerKind});
    PadVirusName(run.virusName);
    const bool report = run.ReportMode();
    const char* packerLine = scan_common::PackerLine(run.packerKind);
    if (report) {
        run.record->Printf("\nFound Virus ");
        run.record->Printf("'%s' in %s%s", run.virusName.data(), run.currentPath.c_str(), name);
        if (packerLine != nullptr)
            run.record->Printf("\n%s", packerLine);
    } else {
        console::Printf("\nFound Virus ");
        console::Printf("'%s' in %s%s", run.virusName.data(), run.currentPath.c_str(), name);
        if (packerLine != nullptr)
            console::Printf("\n\r%s", packerLine);
    }
    if (!run.options.deleteInfected) {
        if (!report)
            console::Printf("\n\n\r");
        return;
    }
    static constexpr const char* kQuestion = "        Delete this file(y/n) ? ";
    // In report mode nobody is asked: the answer stays Y, so the delete option removes each
    // infected file and the record shows Yes.
    uint8_t answer = 'Y';
    if (report) {
        run.record->Printf("\n%s", kQuestion);
    } else {
        console::Printf("\n\r\a%s", kQuestion);
        answer = scan_common::WaitForKeyIn("yYnN");
    }
    const bool yes = answer == 'y' || answer == 'Y';
    if (report)
        run.record->Printf("%s\n\n", yes ? "Yes" : "No");
    else
        console::Printf("%s\n\n\r", yes ? "Yes" : "No");
    // Gets only the bare name, so the file's directory must still be current.
    if (yes)
        scan_common::DeleteInfectedFile(name, report ? &*run.record : nullptr);
}

void ScanOneFile(ScanRun& run, const char* name) {
    size_t shown = 0;
    std::string& line = run.consoleLine;
    if (!run.ReportMode()) {
        line.assign("\rVerifying ");
        line += run.currentPath;
        line += name;
        console::WriteConsole(line);
        shown = line.size();
    }
    dos::Handle handle = 0;
    // Opening is only a test of access. The handle is closed again before the engine gets the file
    // by name.
    if (Failed(dos::Open(name, dos::kOpenRead, handle))) {
        ReportOpenError(run, name);
    } else {
        static_cast<void>(dos::Close(handle));
        ++run.filesChecked;
        if (engine::ScanFile(name, run.virusName, run.packerKind) != 0)
            ReportFileInfection(run, name);
    }
    if (!run.ReportMode()) {
        // The Verifying line is overwritten with one blank more than it had.
        line.assign(shown + 2, ' ');
        // shown includes the leading carriage return: for C:\A.COM it is 19, so 21 characters are
        // written, a return and 20 blanks over 18 visible ones.
        line[0] = '\r';
        console::WriteConsole(line);
    }
}

// The directory to scan must already be current, with its path in currentPath.
void ScanDirectory(ScanRun& run) {
    dos::FindRecord entry;
    for (DosError e = dos::FindFirst(run.fileSpec, kFilesMask, entry); !Failed(e);
         e = dos::FindNext(entry)) {
        if (run.options.allFiles || IsExecutableName(entry.name)) {
            ScanOneFile(run, entry.name);
            if (run.aborted)
                return;
        }
        MoveSpinner(run);
    }
    if (!run.options.includeSubdirectories)
        return;
    dos::FindRecord directory;
    // Searches *.* rather than the file spec, so that with *.COM subdirectories of other names are
    // walked too. Each level of the recursion has its own search record and can resume its listing
    // after a deeper one ends.
    for (DosError e = dos::FindFirst("*.*", kEverythingMask, directory); !Failed(e);
         e = dos::FindNext(directory)) {
        // Skips the entries . and .. which would otherwise lead the recursion back into itself or
        // its parent.
        if ((directory.attribute & kDirectory) != 0 && directory.name[0] != '.') {
            // A directory that went away since the search listed it is passed over,
            // so the walk never climbs above where it stands.
            if (!Failed(dos::ChangeDirectory(directory.name))) {
                const size_t length = run.currentPath.size();
                run.currentPath += directory.name;
                run.currentPath += '\\';
                ScanDirectory(run);
                static_cast<void>(dos::ChangeDirectory(".."));
                run.currentPath.resize(length);
            }
            if (run.aborted)
                return;
        }
        MoveSpinner(run);
    }
}

void WalkWithProgress(ScanRun& run) {
    if (!run.ReportMode()) {
        ScanDirectory(run);
        return;
    }
    console::Printf("\n");
    run.lineStart = console::GetCursor();
    console::Printf("\r%s", "Scanning Files....! Please wait=>(");
    // The cursor now stands on the blank between the parentheses, where MoveSpinner writes.
    run.spinnerAt = console::GetCursor();
    console::Printf("%s", " )");
    ScanDirectory(run);
    console::SetCursor(run.lineStart);
    // The progress text takes 36 columns, so 38 blanks cover it.
    console::Printf("%s", std::string(38, ' ').c_str());
}

}  // namespace

void ScanTarget(ScanRun& run) {
    SplitTarget(run);

    const uint8_t startDrive = dos::GetCurrentDrive();
    std::string startDirectory;  // of the target's drive; empty until known
    const auto restore = [&] {
        // The directory goes back first: its path has no drive letter and so applies to the
        // target's drive, which is still current.
        if (!startDirectory.empty())
            static_cast<void>(dos::ChangeDirectory(startDirectory));
        dos::SetCurrentDrive(startDrive);
    };
    bool walking = false;  // past the walk's own recovery point
    try {
        char letter = run.currentPath.empty() ? '\0' : run.currentPath[0];
        // If the full path doesn't begin with a drive letter, the target as typed supplies it.
        if (!IsUpperLetter(letter)) {
            letter = run.argumentCopy.empty() ? '\0' : run.argumentCopy[0];
            if (letter >= 'a' && letter <= 'z')
                letter = static_cast<char>(letter - 'a' + 'A');
        }
        // Drives count from 0 here, so A: is 0, unlike the numbers DriveNumber gives.
        if (IsUpperLetter(letter))
            dos::SetCurrentDrive(static_cast<uint8_t>(letter - 'A'));
        std::string directory;
        // Asked only after the drive switch, as 0 means the current drive. The added backslash
        // makes the path absolute: DOS becomes \DOS.
        if (!Failed(dos::GetCurrentDirectory(0, directory)))
            startDirectory = "\\" + directory;

        // If the directory can't be entered, the target is passed over without a message.
        if (!Failed(dos::ChangeDirectory(run.currentPath))) {
            walking = true;
            dos::SetBreakChecking(true);
            SetBreakHandler(true);
            if (run.currentPath.empty() || run.currentPath.back() != '\\')
                run.currentPath += '\\';
            WalkWithProgress(run);
        }
        // Stands inside the try, so a break during it leads to the handler, which restores once
        // more.
        restore();
    } catch (const BreakInterrupt&) {
        // Switched off first, so that a further break doesn't interrupt the restoring.
        dos::SetBreakChecking(false);
        restore();
        // A break before the walk began is the run's: it goes to the summary, and the
        // run is not marked as aborted.
        if (!walking)
            throw;
        // Makes ScanTargets stop before the next target, and the summary in the record file then
        // tells of the abort.
        run.aborted = true;
    }
}

}  // namespace zrvoscan
