// RunInstallation: the drive prompt, the write test and the virus scan of the
// target, then the copies into X:\ZRVO, the sensor made from its image, the
// start-up block, and the restart that loads the sensor.
#include <cctype>
#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/screen.h"
#include "zrvo/install/copy_file.h"
#include "zrvo/install/drive_prompt.h"
#include "zrvo/install/install.h"
#include "zrvo/install/install_startup_block.h"
#include "zrvo/install/remove_installation.h"
#include "zrvo/scan/run_scan.h"
#include "zrvo/shell/display.h"
#include "zrvo/shell/key_hints.h"
#include "zrvo/shell/shell.h"

namespace zrvo::install {

using namespace platform;
namespace ps = platform::screen;
using console::ConsolePrintf;

namespace {

// Small enough for the 16-bit counts that dos::Read and dos::Write hand back.
constexpr size_t kSensorBuffer = 32768;
constexpr uint32_t kNeededKb = 360;
// Bit 7 of a text attribute, combined with the progress colours to make the restart message blink.
constexpr uint8_t kBlink = 0x80;

// BackToPrompt lets the user choose a drive again and BackToMenu ends RunInstallation. Installed
// is used only between InstallSensor and Install, since a finished installation restarts the
// machine instead of returning.
enum class Outcome { BackToPrompt, BackToMenu, Installed };

// The rest is given without a leading backslash: 'C' and "AUTOEXEC.BAT" make C:\AUTOEXEC.BAT.
std::string OnDrive(char letter, std::string_view rest) {
    std::string path{letter, ':', '\\'};
    path += rest;
    return path;
}

void WaitForEnter() {
    while (ReadKey() != key::kEnter) {
    }
}

// Writes the sensor image read from the diskette under one name on the target.
bool WriteSensorCopy(const std::string& path, std::span<const uint8_t> bytes, DosStamp stamp) {
    uint8_t attributes = 0;
    // DOS refuses to create over a read-only file, so that attribute is cleared first. When the
    // attributes cannot be read there is usually no such file yet, and Create decides.
    if (!Failed(dos::GetAttributes(path, attributes)))
        static_cast<void>(dos::SetAttributes(path, static_cast<uint8_t>(attributes & ~kReadOnly)));
    dos::Handle handle = 0;
    if (Failed(dos::Create(path, 0, handle)))
        return false;
    uint16_t written = 0;
    // A full disk shows up as a successful write with a smaller count, hence the comparison with
    // the size asked for.
    const bool whole = !Failed(dos::Write(handle, bytes, written)) && written == bytes.size();
    // The stamp is set after the write, because writing would date the file anew, and before the
    // close, because it needs the open handle.
    static_cast<void>(dos::SetFileStamp(handle, stamp));
    static_cast<void>(dos::Close(handle));
    return whole;
}

// Steps 15 to 18: ZRVOVT.IMG read once, written as itself and as ZRVOVT.COM.
Outcome InstallSensor(shell::ShellState& state, char target) {
    ScreenState& s = state.screen;
    heap::Block buffer = heap::Allocate(kSensorBuffer);
    ConsolePrintf("\n\r%s %s", "Copying", "ZRVOVT.IMG");
    dos::Handle image = 0;
    // Without a buffer the file is not opened at all, and both failures share one message. The
    // name has no drive or directory, so it is looked for in the current directory.
    if (!buffer || Failed(dos::Open("ZRVOVT.IMG", dos::kOpenRead, image))) {
        ShowErrorLine(s, "CANNOT OPEN ZRVOVT.IMG,", kPressKeyToContinue);
        shell::Quit(state, 0);
    }
    uint16_t count = 0;
    const bool read = !Failed(dos::Read(image, buffer.span(), count));
    DosStamp stamp;
    static_cast<void>(dos::GetFileStamp(image, stamp));
    static_cast<void>(dos::Close(image));
    // An empty image counts as unreadable; otherwise two empty sensor files would be written and
    // reported as installed.
    if (!read || count == 0) {
        ShowErrorLine(s, "CANNOT READ ZRVOVT.IMG,", kPressKeyToContinue);
        shell::Quit(state, 0);
    }
    if (shell::IsDriveReady(state, target) != 0) {
        ShowErrorLine(s, "DRIVE NOT READY,", kPressKeyToAbort);
        RestoreDisplay(s);
        return Outcome::BackToPrompt;
    }
    // A view into the buffer, not a copy: the block must stay alive until both files are written.
    const std::span<const uint8_t> bytes = buffer.span().first(count);
    if (!WriteSensorCopy(OnDrive(target, "ZRVO\\ZRVOVT.IMG"), bytes, stamp)) {
        ShowErrorLine(s, "CANNOT CREATE ZRVOVT.IMG ON THE DRIVE YOU SELECTED,",
                      kPressKeyToContinue);
        shell::Quit(state, 0);
    }
    ConsolePrintf("\n\r%s %s", "Install", "ZRVOVT.COM");
    if (!WriteSensorCopy(OnDrive(target, "ZRVO\\ZRVOVT.COM"), bytes, stamp)) {
        ShowErrorLine(s, "CANNOT CREATE ZRVOVT.COM ON THE DRIVE YOU SELECTED,",
                      kPressKeyToContinue);
        shell::Quit(state, 0);
    }
    return Outcome::Installed;
}

// Step 19: the menu program itself; any failure ends the program.
void InstallProgram(shell::ShellState& state, char target) {
    ConsolePrintf("\n\r%s %s", "Copying", "ZRVO.EXE");
    // The destination comes first and the source second, as in the CopyFile calls.
    if (CopyKeepingStamp(OnDrive(target, "ZRVO\\ZRVO.EXE"), "ZRVO.EXE") != CopyResult::Copied) {
        ShowErrorLine(state.screen, "CANNOT OPEN/CREATE FILE,", kPressKeyToContinue);
        shell::Quit(state, 0);
    }
}

// Step 20: the other files, each failure shown and passed over.
void CopyOtherFiles(ScreenState& s, char target) {
    const std::string folder = OnDrive(target, "ZRVO\\");
    for (std::string_view name : {"ZRVOSCAN.EXE", "ZRVOCFG.EXE", "ZRVOVT.CFG"})
        CopyFile(s, folder + std::string(name), name);
    dos::FindRecord found;
    // Without a pattern file in the current directory there is nothing to copy.
    if (!Failed(dos::FindFirst("HVX$PTN.*", 0, found)))
        CopyFile(s, folder + found.name, found.name);
    for (std::string_view name : {"CHKLIST.DOC", "VRSLIST.DOC", "README.DOC"})
        CopyFile(s, folder + std::string(name), name);
    // The subdirectory must exist before the two ZRVOUTIL files are copied into it. A failure here
    // is passed over, as the directory may already be there.
    static_cast<void>(dos::MakeDirectory(OnDrive(target, "ZRVO\\ZRVOUTIL")));
    for (std::string_view name : {"ZRVOUTIL\\PART.EXE", "ZRVOUTIL\\README.DOC"})
        CopyFile(s, folder + std::string(name), name);
}

// Step 21.
void InstallAutoexec(shell::ShellState& state, char target) {
    ScreenState& s = state.screen;
    const std::string autoexec = OnDrive(target, "AUTOEXEC.BAT");
    ConsolePrintf("\n\r%s %s", "Install Zorvo in", autoexec.c_str());
    // Failing to create or open the file ends the program, while NotWritten is only shown: the
    // caller then carries on to the restart with the suite's files in place.
    switch (InstallStartupBlock(target)) {
        case StartupBlockResult::Written:
            return;
        case StartupBlockResult::CannotCreate:
            ShowErrorLine(s, "CANNOT WRITE AUTOEXEC.BAT,", kPressKeyToContinue);
            shell::Quit(state, 0);
        case StartupBlockResult::CannotOpen:
            ShowErrorLine(s, "CANNOT OPEN AUTOEXEC.BAT,", kPressKeyToContinue);
            shell::Quit(state, 0);
        case StartupBlockResult::NotWritten:
            ShowErrorLine(s, "CANNOT WRITE AUTOEXEC.BAT,", kPressKeyToContinue);
            return;
    }
}

[[noreturn]] void RestartMachine(shell::ShellState& state) {
    ScreenState& s = state.screen;
    const uint8_t progress = s.attributes.progress;
    ps::SetCursorShape(ps::CursorShape::Hidden);
    WriteField(s, 12, 8, "TAKE OUT Zorvo DISKETTE THEN", progress | kBlink, {}, progress,
               s.layout.messageWidth);
    WriteField(s, 12, 9, "   PRESS ANY KEY TO REBOOT", progress | kBlink, {}, progress,
               s.layout.messageWidth);
    Beep();
    ReadKey();
    ps::SetCursorShape(ps::CursorShape::Normal);
    // The video mode found at program start comes back before the last message, which is printed
    // as plain text outside the windows.
    ps::SetTextMode(state.startup.mode);
    ps::SetFullScreen(false);
    console::Printf("Please wait while system reboot !\r\n");
    // About four seconds for disk caches and resident programs to finish their writes.
    for (int i = 0; i < 40; ++i) {
        // The wait is cut into 40 delays of 100 so that resident programs get the idle call 40
        // times; one long delay would give them a single chance.
        dos::Idle();
        bios::Delay(100);
    }
    bios::Restart();
}

// Steps 3 to 23 for the target; returns where the installation goes on.
Outcome Install(shell::ShellState& state, ScanState& scan, char target) {
    ScreenState& s = state.screen;
    // Keeps the screen as the prompt left it, for the RestoreDisplay calls on the ways out below.
    SaveDisplay(s);
    WriteField(s, 12, 9, "SCANNING FOR KNOWN VIRUSES .....", s.attributes.progress, {},
               s.attributes.progress, s.layout.messageWidth);
    OpenOutputBox(s);
    PlaceCursor(8, 16);
    if (shell::IsDriveReady(state, target) != 0) {
        ShowErrorLine(s, "DRIVE NOT READY,", kPressKeyToAbort);
        RestoreDisplay(s);
        return Outcome::BackToPrompt;
    }
    const std::string probe = OnDrive(target, "DIR.DIR");
    dos::Handle handle = 0;
    // Creating a file is the test for write protection; the probe is closed and deleted again at
    // once, before the scan starts.
    if (Failed(dos::Create(probe, 0, handle))) {
        ShowErrorLine(s, "WRITE PROTECT ERROR ON THE DRIVE YOU SELECTED,", kPressKeyToContinue);
        return Outcome::BackToMenu;
    }
    static_cast<void>(dos::Close(handle));
    static_cast<void>(dos::Delete(probe));

    SetOutputWindow();
    ScanOptions options;
    options.targetPath = std::string{target, ':'};
    options.allFiles = true;
    options.includeSubdirectories = true;
    options.createReport = true;
    options.promptWhenFound = true;
    options.presetAction = 'D';
    const int8_t result = RunScan(scan, options);
    ConsolePrintf("Please see report in ");
    ConsolePrintf("%c:\\ZRVO.RPT", std::toupper(static_cast<unsigned char>(target)));
    ConsolePrintf("\n\r Press ENTER to continue ... ");
    ParkCursor();
    WaitForEnter();
    int answer = 'Y';
    // A result of 0 skips the question, and the 'Y' set above lets the installation go on. For any
    // other result the user decides.
    if (result != 0) {
        ConsolePrintf("%s", std::string(kStartInstallationQuestion).c_str());
        ps::MoveCursor(ps::Position{s.layout.installAnswerColumn, 1});
        do {
            // The low byte of the key is its character; the mask drops the rest so that toupper
            // gets a value in its range.
            answer = std::toupper(ReadKey() & 0xFF);
        } while (answer != 'Y' && answer != 'N');
    }
    // The source files are named without a drive, so the start drive must be current before the
    // copying, whatever drive the scan left. This call counts A: as 0.
    dos::SetCurrentDrive(static_cast<uint8_t>(state.startDrive - 'A'));
    if (answer == 'N') {
        RestoreDisplay(s);
        SetFullScreenWindow();
        return Outcome::BackToMenu;
    }

    WriteField(s, 12, 9, "INSTALLING Zorvo .....", s.attributes.progress, {}, s.attributes.progress,
               s.layout.messageWidth);
    dos::FreeSpace space;
    uint32_t freeKb = 0;
    // This call counts A: as 1, unlike SetCurrentDrive. If it fails, freeKb stays 0 and the drive
    // is refused as too small.
    if (!Failed(dos::GetFreeSpace(static_cast<uint8_t>(target - 'A' + 1), space)))
        freeKb =
            uint32_t{space.freeClusters} * space.sectorsPerCluster * space.bytesPerSector / 1024;
    if (freeKb < kNeededKb) {
        ShowErrorLine(s, "NEED 360K TO INSTALL Zorvo,", kPressKeyToAbort);
        // Exit status 1 is kept for too little space; the other failures that quit here use 0.
        shell::Quit(state, 1);
    }
    OpenOutputBox(s);
    RemoveInstallation(target, RemovalMode::Install);
    // The result is not needed: if the directory is missing, creating the first sensor file fails
    // and InstallSensor reports it.
    static_cast<void>(dos::MakeDirectory(OnDrive(target, "ZRVO")));
    if (InstallSensor(state, target) == Outcome::BackToPrompt)
        return Outcome::BackToPrompt;
    InstallProgram(state, target);
    CopyOtherFiles(s, target);
    InstallAutoexec(state, target);
    RestoreDisplay(s);
    // Does not return, which is why no Outcome follows.
    RestartMachine(state);
}

}  // namespace

void RunInstallation(shell::ShellState& state, ScanState& scan) {
    DrivePrompt prompt = OpenDrivePrompt(state, kInstallDriveLabel, KeyHint::Install,
                                         state.screen.layout.installInputColumn);
    for (;;) {
        const PromptKey key = ReadPromptKey(state, prompt);
        if (key.kind == PromptKey::Kind::Escape)
            return;
        if (key.kind == PromptKey::Kind::Enter) {
            // On BackToPrompt the loop simply reads the next key, with the target letter still in
            // the prompt.
            if (Install(state, scan, prompt.target) == Outcome::BackToMenu)
                return;
        } else if (key.letter == state.startDrive) {
            // The start drive holds the source files, and RemoveInstallation would delete from it
            // before the copying. The letter is refused here, so it never reaches the prompt's
            // target.
            ShowErrorLine(state.screen, "CANNOT INSTALL TO ITSELF ! ", kPressKeyToContinue);
        } else {
            TakeLetter(state, prompt, key);
        }
    }
}

}  // namespace zrvo::install
