// The state of a running machine that the services act on. Private to platform/.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bios/hardware.h"
#include "platform/console/screen_line_view.h"
#include "platform/console/screen_memory.h"
#include "platform/console/screen_terminal_view.h"
#include "platform/console/terminal.h"
#include "platform/dos/dos_path.h"
#include "platform/drives/drive.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/program.h"

namespace platform {

struct OpenHandle {
    enum class Kind { File, Console, Null, Stdin, Stdout, Stderr };
    Kind kind = Kind::File;
    uint8_t drive = 0;  // 0 = A:
    std::unique_ptr<DriveFile> file;
    uint32_t position = 0;
    uint8_t access = 0;  // open mode bits 0-2
    bool written = false;
    std::optional<DosStamp> stamp;  // set through the handle: applied again at close
};

// One find-first search, found again through the key in its record's reserved bytes.
struct Search {
    uint32_t id = 0;
    uint8_t drive = 0;
    std::string pattern;  // 11 characters, '?' for wildcards
    uint8_t mask = 0;
    std::vector<DirEntry> entries;
    size_t next = 0;
    uint64_t lastUse = 0;
};

struct Output {
    int stdoutFd = 1;
    bool capture = false;
    bool stdoutTerminal = false;   // stdout is shown on a screen (translated, cursor moves)
    bool consoleTerminal = false;  // direct console output reaches a screen
    int consoleFd = -1;
    std::string stdoutBytes;
    std::string consoleBytes;
    std::string pending;  // redirected stdout, written in blocks
    // How the screen reaches the terminal: as lines (a program that is not
    // full-screen) or as the whole screen; neither when headless.
    std::unique_ptr<LineView> lineView;
    std::unique_ptr<TerminalView> terminalView;
    int viewFd = -1;
    bool viewStarted = false;
    uint64_t renderedChanges = ~uint64_t{0};
    uint64_t bellsRung = 0;
    int64_t renderedAt = 0;  // steady clock, microseconds
};

class MachineState {
  public:
    explicit MachineState(const MachineConfig& config)
        : config(config), screen(config.monochrome ? screen::kModeMono : screen::kModeColour80) {}

    const MachineConfig& config;
    HardwarePtr hardware;
    bool hardwareStarted = false;
    std::array<std::unique_ptr<Drive>, 26> drives;
    std::array<std::string, 26> currentDir;  // without drive and leading '\'
    uint8_t currentDrive = 0;

    static constexpr size_t kHandles = 20;  // DOS's default handle table
    std::array<std::optional<OpenHandle>, kHandles> handles;
    // The file last opened for reading and, once the program has closed it, the
    // file itself for a moment: a reopen by the same path is served by it (a
    // scanner opens each file to see that it can, closes it and opens it again).
    struct LastRead {
        static constexpr auto kMoment = std::chrono::milliseconds(50);
        uint8_t drive = 0;
        std::string path;          // as resolved
        size_t handle = kHandles;  // its handle while it is open
        std::unique_ptr<DriveFile> closed;
        std::chrono::steady_clock::time_point closedAt;
    };
    LastRead lastRead;
    std::vector<Search> searches;
    uint32_t nextSearchId = 1;
    uint64_t searchClock = 0;
    // Resolved paths kept with the room their text took, for the DOS calls a walk
    // makes for every file (ScratchPath): such a call allocates nothing for its
    // path. A call made while all are taken (from a critical-error handler)
    // resolves into a path of its own.
    std::array<DosPath, 4> scratchPaths;
    size_t scratchPathsTaken = 0;

    bool breakChecking = false;  // DOS starts with BREAK OFF
    bool breakHandler = false;
    CriticalHandler criticalHandler;
    DosError extendedError = DosError::None;
    int criticalDepth = 0;

    Keyboard keyboard;
    uint8_t pendingScan = 0;  // the scan code still owed after an extended key's 0
    Output output;
    ScreenMemory screen;
    std::vector<std::string> snapshots;  // the screen files SNAP took, in order
    // Takes a snapshot for the key script's SNAP: kept in memory and, with a
    // screen folder, written to it as snap-N.txt.
    void Snapshot();
    // Writes final.txt into the screen folder, if there is one.
    void WriteFinalScreen() const;
    std::string programName = "PROGRAM.EXE";

    // Writes redirected standard output that is still held back; when the console
    // shares the screen with it (a pipe read by a pager or tee), waits a moment for
    // the reader to take it, so that the screen shows both in the order written.
    void FlushOutput();
    // Chooses how the screen is shown, for the output settings as they stand.
    void AttachView();
    // After an output call: the line view shows it at once, the full view soon.
    void ShowOutput();
    // Before a key request, a delay and at the program's end: the full view is
    // drawn now (and waits here while the terminal is too small).
    void ShowScreen();
    // Standard output flushed and the screen drawn, before the program gets a key.
    void BeforeKeyRequest() {
        FlushOutput();
        ShowScreen();
    }
    // The terminal changed its size: the full view is drawn again.
    void Resized();
    // Gives the terminal back from the full view.
    void LeaveView();
    // Throws ProgramTerminated once, when a termination signal has arrived.
    void CheckTermination();
    bool terminating = false;
    // The break check at the start of a DOS call: throws BreakInterrupt, or ends
    // the program with DOS's "^C", when a break is pending and checking is on.
    // Nearly always nothing is waiting, which is seen here at once.
    void CheckBreak() {
        if (!terminal::SignalsPending() &&
            (!breakChecking || (!pendingBreak && keyboard.NothingWaiting())))
            return;
        CheckPendingBreak();
    }
    void CheckPendingBreak();
    // Turns a terminal interrupt (Ctrl-C) into a pending break while checking is
    // on, else into the Ctrl-C key in the buffer.
    void NoteInterrupt();
    bool pendingBreak = false;
    // Closes every handle (program end).
    void CloseAll();
};

MachineState& CurrentState();

// The DOS clock without the break and termination check of the DOS calls: what
// drives stamp files with, so that no break or signal ends a change midway.
DosDate MachineDate(const MachineState& state);
DosTime MachineTime(const MachineState& state);

}  // namespace platform
