// InfectionDialogue: the find is announced on the screen and in the report,
// the action is asked for or taken from the run's preset, and carried out.
// Clean keeps a backup of the infected file first; whatever fails afterwards,
// the infected bytes stay either at the file's name or at the backup name.
#include "zrvo/scan/infection_dialogue.h"

#include <cctype>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "scan-common/delete_infected_file.h"
#include "scan-common/key_wait.h"
#include "scan-common/packer_line.h"
#include "zrvo/removal/clean_infected_file.h"
#include "zrvo/removal/clean_virus150.h"
#include "zrvo/scan/backup_copy.h"

namespace zrvo {

using namespace platform;
using console::ConsolePrintf;

namespace {

constexpr uint16_t kVirus150 = 150;
constexpr char kRenamedTo[] = "The original virus file was renamed to ";
constexpr char kTryAgain[] = " Press [ENTER] to try again, [ESC] to continue.";

bool Exists(std::string_view path) {
    uint8_t attributes = 0;
    return !Failed(dos::GetAttributes(path, attributes));
}

bool IsAction(char c) {
    return c == 'C' || c == 'D' || c == 'R' || c == 'N';
}

char AskForAction() {
    for (;;) {
        const char key = static_cast<char>(std::toupper(scan_common::ReadKeyPress()));
        if (IsAction(key))
            return key;
    }
}

// Moves the infected file to its backup name, where the backup copy (a byte
// for byte copy of it) stands: the copy gives way first. When the infected
// file is no longer at its name, the backup is all that is left of it and
// stays. False when the file could not be moved.
bool MoveToBackupName(std::string_view fullName, const std::string& backupName) {
    if (!Exists(fullName))
        return Exists(backupName);
    static_cast<void>(dos::Delete(backupName));
    return !Failed(dos::Rename(fullName, backupName));
}

void ShowRenamed(ScanState& state, const std::string& backupName) {
    ConsolePrintf("\n\r%s%s.", kRenamedTo, backupName.c_str());
    state.Report("\n%s%s.", kRenamedTo, backupName.c_str());
}

void ShowRemoved(ScanState& state, const std::string& name, const std::string& file,
                 const std::string& backupName) {
    ++state.counters.filesCleaned;
    ConsolePrintf("\n\r%s'%s'%s%s.", "Virus ", name.c_str(), " has been removed from file ",
                  file.c_str());
    state.Report("\n%s'%s'%s%s.", "Virus ", name.c_str(), " has been removed from file ",
                 file.c_str());
    ShowRenamed(state, backupName);
}

// What the dialogue returns for Clean. The walk scans the file again after 'C';
// when the run takes its preset action and the infected file is still at its
// name (no backup could be made, or it could not be moved), another 'C' would
// bring the same find back for ever, so the walk is told to go on.
char CleanResult(const ScanState& state, std::string_view fullName, bool stillInfected) {
    return stillInfected && !state.promptWhenFound && Exists(fullName) ? 'N' : 'C';
}

char Clean(ScanState& state, const std::string& name, const std::string& file, uint8_t packerKind,
           uint16_t virusNumber) {
    ConsolePrintf("%s\n\r", "Clean");
    state.Report("%s", "  (Clean virus).");

    std::string backupName;
    const int backup = MakeBackupCopy(file, backupName);
    if (backup != 0) {
        ConsolePrintf("\n\r%s%s", "Clean error !", "  Cannot backup the original virus file !!");
        state.Report("\n%s%s", "Clean error !", "  Cannot backup the original virus file !!");
        if (backup == -1)
            return CleanResult(state, file, true);
        if (MoveToBackupName(file, backupName)) {
            ++state.counters.filesRenamed;
            ShowRenamed(state, backupName);
            return 'C';
        }
        static_cast<void>(
            dos::Delete(backupName));  // the partial copy, which the file could not replace
        return CleanResult(state, file, true);
    }

    if (packerKind != 0) {
        const bool moved = MoveToBackupName(file, backupName);
        ConsolePrintf("\n\r%s", "Cannot remove virus from a compressed file.");
        state.Report("\n%s", "Cannot remove virus from a compressed file.");
        if (moved) {
            ++state.counters.filesRenamed;
            ShowRenamed(state, backupName);
        }
        return CleanResult(state, file, !moved);
    }

    bool removed = false;
    if (virusNumber == kVirus150) {
        removed = removal::CleanVirus150(file);
    } else {
        removed =
            removal::CleanInfectedFile(
                file, name, virusNumber, [&state](int code, std::string_view, std::string_view) {
                    if (code == removal::kNotifyNoRecord)
                        return;
                    ConsolePrintf("\n\r%s File already damaged !!\n", "Clean error !");
                    state.Report("\n%s File already damaged !!\n", "Clean error !");
                }) == 0;
    }
    if (removed) {
        ShowRemoved(state, name, file, backupName);
        return 'C';
    }
    ConsolePrintf("\n%s'%s'%s%s.", "Cannot remove virus ", name.c_str(), " from file ",
                  file.c_str());
    state.Report("\n%s'%s'%s%s.", "Cannot remove virus ", name.c_str(), " from file ",
                 file.c_str());
    const bool moved = MoveToBackupName(file, backupName);
    if (moved) {
        ++state.counters.filesRenamed;
        ShowRenamed(state, backupName);
    }
    return CleanResult(state, file, !moved);
}

// The summary counts only what was done: a file that stayed where it was (a
// write-protected diskette, the user gave up) is not counted as deleted or
// renamed.
void Delete(ScanState& state, const std::string& file) {
    ConsolePrintf("%s\n\r", "Delete");
    scan_common::DestroyFileContents(file);
    for (;;) {
        if (!Failed(dos::Delete(file))) {
            ++state.counters.filesDeleted;
            break;
        }
        ConsolePrintf("\n\r    %s%s", file.c_str(), " deleted error !");
        ConsolePrintf("\n\r%s\n\r", kTryAgain);
        if (scan_common::WaitForKeyIn("\r\x1b") == scan_common::kEsc)
            break;
    }
    state.Report("%s", "  (File deleted).");
}

void Rename(ScanState& state, const std::string& file) {
    ConsolePrintf("%s\n\r", "Rename");
    std::string target = file;
    const size_t dot = file.rfind('.');
    const size_t slash = file.rfind('\\');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        target.replace(dot + 1, std::string::npos, "VIR");
    else
        target += ".VIR";
    const size_t extension = target.rfind('.') + 1;
    char digit = '0';
    for (;;) {
        if (!Failed(dos::Rename(file, target))) {
            ++state.counters.filesRenamed;
            break;
        }
        if (digit < '9') {
            ++digit;
            target.replace(extension, std::string::npos, std::string("VR") + digit);
            continue;
        }
        ConsolePrintf("\n\r    %s%s", file.c_str(), " rename error !");
        ConsolePrintf("\n\r%s", kTryAgain);
        if (!state.promptWhenFound || scan_common::WaitForKeyIn("\r\x1b") == scan_common::kEsc)
            break;
    }
    state.Report("%s %s).", "  (Rename to", target.c_str());
}

}  // namespace

char InfectionDialogue(ScanState& state, std::string_view virusName, std::string_view fullName,
                       uint8_t packerKind, uint16_t virusNumber) {
    ++state.counters.infectionIncidents;
    dos::DisplayString("\a");
    const std::string name(virusName);
    const std::string file(fullName);
    ConsolePrintf("\n\r\n\r%s", "Found Virus ");
    ConsolePrintf("'%s'%s%s.", name.c_str(), " in ", file.c_str());
    state.Report("\n\n%s", "Found Virus ");
    state.Report("'%s'%s%s.", name.c_str(), " in ", file.c_str());
    if (const char* line = scan_common::PackerLine(packerKind)) {
        ConsolePrintf("\n\r%s", line);
        state.Report("\n%s", line);
    }
    ConsolePrintf("\n\r%s", "       C)lean , D)elete , R)ename , N)o change ?");

    const char preset =
        static_cast<char>(std::toupper(static_cast<unsigned char>(state.presetAction)));
    const char action = state.promptWhenFound || !IsAction(preset) ? AskForAction() : preset;
    switch (action) {
        case 'C':
            return Clean(state, name, file, packerKind, virusNumber);
        case 'D':
            Delete(state, file);
            return 'D';
        case 'R':
            Rename(state, file);
            return 'R';
        default:
            ConsolePrintf("%s\n\r", "No change");
            state.Report("%s", "  (File no change).");
            return 'N';
    }
}

}  // namespace zrvo
