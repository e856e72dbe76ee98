// The Machine: builds the drives and hardware from a MachineConfig, makes
// itself the current machine and runs programs on it.
#include "platform/machine.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/bios/hardware.h"
#include "platform/bios/hardware_state.h"
#include "platform/dos.h"
#include "platform/drives/empty_drive.h"
#include "platform/drives/folder_drive.h"
#include "platform/machine/machine_state.h"

namespace platform {
namespace {

// The live machines, the current one last. Machines may end in any order.
std::vector<Machine*> live;
// The last of them, or nullptr: every DOS call asks for it.
Machine* current = nullptr;

// Keeps the rule that current is the last entry of live. The list only points at machines; it does
// not own them.
void Join(Machine* machine) {
    live.push_back(machine);
    current = machine;
}
// Removing a machine that is not in the list changes nothing. When the last entry leaves, the
// machine that joined before it becomes current again.
void Leave(Machine* machine) {
    std::erase(live, machine);
    current = live.empty() ? nullptr : live.back();
}
// Moves the machine to the end without listing it twice: with a, b, c live, making a current gives
// b, c, a.
void MakeCurrent(Machine* machine) {
    Leave(machine);
    Join(machine);
}

}  // namespace

// The state is built from the member copy config_, which is declared before state_ and so is ready
// first. Everything up to Join can throw without having touched the list of live machines;
// everything after it runs inside the try block, which undoes the Join.
Machine::Machine(const MachineConfig& config)
    : config_(config), state_(std::make_unique<MachineState>(config_)) {
    MachineState& state = *state_;
    state.programName = config_.programName;
    std::vector<ScriptKey> script;
    std::string fault;
    if (!ParseKeyScript(config_.keyScript, script, fault))
        throw MachineError("key script: " + fault);
    state.keyboard.Append(script);
    // The callback captures the state, not the machine. The state is a heap object owned by
    // state_, so the reference holds for as long as the machine lives.
    state.keyboard.SetSnapshot([&state] { state.Snapshot(); });
    if (!config_.screenFolder.empty()) {
        // With an error code, is_directory reports a failed lookup as false instead of throwing,
        // so it ends in the same MachineError as a missing folder.
        std::error_code error;
        if (!std::filesystem::is_directory(config_.screenFolder, error))
            throw MachineError("screen files: no such folder: " + config_.screenFolder.string());
    }

    // The hardware must exist before the loop below, because image drives are made from it.
    state.hardware = BuildHardware(config_);
    // The index is the drive letter, 0 for A:. Kind::None leaves the pointer null, which is how
    // the start check further down recognises a drive that does not exist.
    for (size_t i = 0; i < config_.drives.size(); ++i) {
        const DriveConfig& drive = config_.drives[i];
        switch (drive.kind) {
            case DriveConfig::Kind::None:
                break;
            case DriveConfig::Kind::Folder:
                state.drives[i] = std::make_unique<FolderDrive>(drive.path, drive);
                break;
            case DriveConfig::Kind::Image:
                state.drives[i] = MakeImageDrive(*state.hardware, config_, static_cast<int>(i));
                break;
            case DriveConfig::Kind::EmptyRemovable:
                state.drives[i] = std::make_unique<EmptyDrive>(drive);
                break;
        }
    }

    // The five handles DOS opens for every program: stdin, stdout, stderr, AUX, PRN.
    constexpr OpenHandle::Kind kStandard[] = {OpenHandle::Kind::Stdin, OpenHandle::Kind::Stdout,
                                              OpenHandle::Kind::Stderr, OpenHandle::Kind::Null,
                                              OpenHandle::Kind::Null};
    // Slots 0 to 4 are filled once for the life of the machine. CloseAll starts at slot 5, so the
    // next Run still finds them.
    for (size_t i = 0; i < 5; ++i) {
        OpenHandle standard;
        standard.kind = kStandard[i];
        standard.access = dos::kOpenReadWrite;
        state.handles[i] = std::move(standard);
    }

    state.output.stdoutTerminal = terminal::StdoutIsTerminal();
    state.output.consoleFd = terminal::ConsoleFd();
    state.output.consoleTerminal = state.output.consoleFd >= 0;
    if (terminal::StdinIsTerminal())
        state.keyboard.SetTerminal([&state](bool wait) {
            // A waiting read comes back without a key when the terminal was resized; the resize is
            // then handled and the wait goes on. Without a pending resize the empty result goes to
            // the caller, as it does for a read that does not wait. The termination check runs
            // after each read, before a key is handed on.
            for (;;) {
                std::optional<uint16_t> key = terminal::ReadKey(wait);
                state.CheckTermination();
                if (key || !wait || !terminal::ResizePending())
                    return key;
                state.Resized();
            }
        });
    state.AttachView();

    // The DOS services find their machine through Machine::Current(), so this one must be current
    // before ChangeDirectory is called below.
    Join(this);
    try {
        std::string start = config_.start;
        // The 'A' only keeps start[0] from being read on an empty string; the length test below
        // still rejects an empty start.
        char letter = start.empty() ? 'A' : start[0];
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 'a' + 'A');
        // The order of the tests matters: the length guards start[1], and the letter range guards
        // the index into drives.
        if (start.size() < 2 || start[1] != ':' || letter < 'A' || letter > 'Z' ||
            !state.drives[letter - 'A'])
            throw MachineError("start: no such drive: " + start);
        state.currentDrive = static_cast<uint8_t>(letter - 'A');
        // "C:" alone only selects the drive. "C:\DOS" selects drive 2 and then changes the
        // directory on it.
        if (start.size() > 2 && Failed(dos::ChangeDirectory(start)))
            throw MachineError("start: no such directory: " + start);
        // Comes last, so a bad start is reported before the hardware is started. The flag is set
        // only after success and tells Run whether it still has to start it.
        StartHardware(*state.hardware);
        state.hardwareStarted = true;
    } catch (...) {
        // A constructor that throws gets no destructor call, so without this the list would keep a
        // pointer to a dead machine.
        Leave(this);
        throw;
    }
}

Machine::~Machine() {
    Leave(this);
    state_->CloseAll();
}

Machine& Machine::Current() {
    if (!current)
        throw MachineError("no machine is running");
    return *current;
}

MachineState& CurrentState() {
    return Machine::Current().State();
}

Hardware& CurrentHardware() {
    return *Machine::Current().State().hardware;
}

// Runs may nest: a program on one machine can run another, and the outer machine becomes current
// again afterwards. ProgramExit, BreakInterrupt and ProgramTerminated become a return code here;
// other exceptions pass through, after AtEnd has cleaned up.
int Machine::Run(const ProgramMain& main, std::string_view commandTail) {
    MachineState& state = *state_;
    Machine* outer = current;
    MakeCurrent(this);
    struct AtEnd {
        MachineState& state;
        Machine* self;
        Machine* outer;
        ~AtEnd() {
            // Runs on a normal return and on an exception alike. Files are closed and output is
            // flushed before the final screen is written and the view is left.
            state.CloseAll();
            state.FlushOutput();
            state.WriteFinalScreen();
            state.LeaveView();
            // DOS gives back the INT 23h and INT 24h vectors the program found; the
            // break state, drives and directories are the system's and stay.
            state.breakHandler = false;
            state.criticalHandler = {};
            state.pendingScan = 0;
            if (state.hardwareStarted) {
                // Cleared before the stop, so that even a stop that throws leaves the next Run to
                // start the hardware again. The exception must be caught here, since one leaving a
                // destructor ends the process.
                state.hardwareStarted = false;
                try {
                    StopHardware(*state.hardware);
                } catch (...) {
                    // the program's own result stands; the state file is best effort here
                }
            }
            // The outer machine may have been destroyed during the run. Its address is only
            // compared with the live ones, not followed, before it is made current.
            if (outer != self && std::find(live.begin(), live.end(), outer) != live.end())
                MakeCurrent(outer);
        }
    } atEnd{state, this, outer};
    // The constructor has already started the hardware for the first run. AtEnd stops it, so later
    // runs start it here.
    if (!state.hardwareStarted) {
        StartHardware(*state.hardware);
        state.hardwareStarted = true;
    }
    int status = 0;
    terminatedBy_ = 0;
    try {
        status = main(commandTail);
    } catch (const ProgramExit& exit) {
        status = exit.status;
    } catch (const BreakInterrupt&) {
        status = 0;  // a break that no recovery point caught ends the program as DOS does
    } catch (const ProgramTerminated& terminated) {
        terminatedBy_ = terminated.signal;
        // The shell's convention for a process ended by a signal: signal 15 gives 143.
        status = 128 + terminated.signal;
    }
    // A DOS return code is one byte, so 256 becomes 0 and -1 becomes 255.
    return status & 0xFF;
}

const std::vector<std::string>& Machine::Notices() const {
    return state_->hardware->notices;
}

const std::string& Machine::StdoutBytes() const {
    return state_->output.stdoutBytes;
}

const std::string& Machine::ConsoleBytes() const {
    return state_->output.consoleBytes;
}

void Machine::ClearOutput() {
    state_->output.stdoutBytes.clear();
    state_->output.consoleBytes.clear();
}

void Machine::CaptureOutput(bool capture) {
    Output& out = state_->output;
    // Flushed before the switch, so that output written so far goes where it was meant to go.
    state_->FlushOutput();
    out.capture = capture;
    if (capture) {
        out.stdoutTerminal = false;
        out.consoleTerminal = false;
    } else {
        out.stdoutTerminal = terminal::StdoutIsTerminal();
        out.consoleTerminal = out.consoleFd >= 0;
    }
    state_->AttachView();
}

void Machine::ShowStdoutAsTerminal(bool terminal) {
    state_->output.stdoutTerminal = terminal;
    state_->AttachView();
}

void Machine::UseHostOutput(int stdoutFd, int consoleFd) {
    Output& out = state_->output;
    state_->FlushOutput();
    out.capture = false;
    out.stdoutFd = stdoutFd;
    // Standard output counts as a plain stream here whatever the descriptor is;
    // ShowStdoutAsTerminal can change that afterwards. A negative consoleFd means that there is no
    // console.
    out.stdoutTerminal = false;
    out.consoleFd = consoleFd;
    out.consoleTerminal = consoleFd >= 0;
    state_->AttachView();
}

void Machine::TypeKeys(std::string_view script) {
    std::vector<ScriptKey> keys;
    std::string fault;
    // A faulty script throws before anything is appended, so the keys already queued stay as they
    // were.
    if (!ParseKeyScript(script, keys, fault))
        throw MachineError("key script: " + fault);
    state_->keyboard.Append(keys);
}

std::string Machine::ScreenFile() const {
    // The qualifier is needed: inside the class the plain name means this method, not the free
    // function.
    return platform::ScreenFile(state_->screen);
}

const std::vector<std::string>& Machine::Snapshots() const {
    return state_->snapshots;
}

namespace {

bool WriteScreenFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing first pushes out the buffered bytes, so a write that fails only then still shows in
    // the result.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

// The snapshot is kept in memory before the file is written, and the file takes its number from
// the new count, so the first one is snap-1.txt. Unlike WriteFinalScreen, a failed write throws.
void MachineState::Snapshot() {
    snapshots.push_back(platform::ScreenFile(screen));
    if (config.screenFolder.empty())
        return;
    const std::filesystem::path file =
        config.screenFolder / ("snap-" + std::to_string(snapshots.size()) + ".txt");
    if (!WriteScreenFile(file, snapshots.back()))
        throw MachineError("screen files: cannot write " + file.string());
}

void MachineState::WriteFinalScreen() const {
    // The result is dropped on purpose: this is called from the AtEnd destructor in Run, where
    // throwing would end the process.
    if (!config.screenFolder.empty())
        WriteScreenFile(config.screenFolder / "final.txt", platform::ScreenFile(screen));
}

// Called at the end of each Run and again by the destructor, where a second pass finds the handles
// already empty. Failures of the flush and the stamp are ignored.
void MachineState::CloseAll() {
    for (size_t i = 5; i < handles.size(); ++i)
        if (handles[i] && handles[i]->kind == OpenHandle::Kind::File && handles[i]->file) {
            static_cast<void>(handles[i]->file->Flush());
            // The stamp is set after the flush, so that the flushed data is not written after it,
            // and only on a file that was written to.
            if (handles[i]->stamp && handles[i]->written)
                static_cast<void>(handles[i]->file->SetStamp(*handles[i]->stamp));
            handles[i].reset();
        } else if (handles[i]) {
            handles[i].reset();
        }
    searches.clear();
    lastRead.closed.reset();
    lastRead.handle = kHandles;
}

}  // namespace platform
