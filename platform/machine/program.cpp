// Program start and end on the machine: exit codes, the break handler with
// DOS's break check, and the host's main for the suite's programs.
#include "platform/program.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/machine.h"
#include "platform/machine/machine_file.h"
#include "platform/machine/machine_state.h"

namespace platform {

// Ends the program by unwinding rather than by leaving the process, so destructors between the
// call and the handler of ProgramExit run. Nothing after a call to it executes, which
// CheckPendingBreak relies on.
void Exit(int status) {
    throw ProgramExit{status};
}

void SetBreakHandler(bool installed) {
    CurrentState().breakHandler = installed;
}

void SetCriticalErrorHandler(CriticalHandler handler) {
    CurrentState().criticalHandler = std::move(handler);
}

// Upper-cases ASCII letters and turns '/' into '\', leaving other bytes alone. With an empty
// programDir, a start of "C:/work" and the default program name, the result is
// "C:\WORK\PROGRAM.EXE".
std::string ProgramPath() {
    MachineState& state = CurrentState();
    std::string dir =
        state.config.programDir.empty() ? state.config.start : state.config.programDir;
    if (dir.empty() || (dir.back() != '\\' && dir.back() != '/'))
        dir += '\\';
    for (char& c : dir)
        if (c == '/')
            c = '\\';
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return dir + state.programName;
}

void MachineState::NoteInterrupt() {
    // Termination comes first: when this throws, the interrupt has not been taken.
    CheckTermination();
    if (!terminal::TakeInterrupt())
        return;
    if (breakChecking)
        pendingBreak = true;
    else
        keyboard.Push(keys::kCtrlC);
}

void MachineState::CheckPendingBreak() {
    NoteInterrupt();
    if (!breakChecking)
        return;
    // A break already noted short-circuits the test, so the keyboard's own break is left where it
    // is.
    if (!pendingBreak && !keyboard.TakeBreak())
        return;
    // Cleared before the throw; otherwise the next DOS call made after the handler caught
    // BreakInterrupt would raise the same break again.
    pendingBreak = false;
    if (breakHandler)
        throw BreakInterrupt{};
    // DOS's own INT 23h: show ^C and end the program.
    console::WriteConsole("^C\r\n");
    Exit(0);
}

namespace {

// Ended by a termination signal, between two DOS calls: the terminal given back,
// the process ends as the signal would have ended it (a quit without its core dump).
int EndBySignal(int signal) {
    terminal::Restore();
    // Death by a signal skips the normal stdio flush, so buffered output has to go out now.
    std::fflush(stdout);
    if (signal == SIGQUIT)
        return 128 + signal;
    // With the default action restored, raising the signal ends the process and the parent sees a
    // death by signal. The return is reached only if the raise did not end it; SIGTERM (15) would
    // then give 143.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;
}

}  // namespace

int RunOnHost(int argc, char** argv, std::string_view programName, const ProgramMain& main) {
    try {
        MachineConfig config;
        const char* file = std::getenv("ZORVO_MACHINE");
        if (file && *file)
            config = LoadMachineFile(file);
        else
            config = DefaultMachine(FindDistributionFolder());
        const char* keys = std::getenv("ZORVO_KEYS");
        if (keys && *keys) {
            std::vector<ScriptKey> parsed;
            std::string fault;
            // Parsed only to report a bad script under the variable's name; the keys are discarded
            // and the text itself is passed on.
            if (!ParseKeyScript(keys, parsed, fault))
                throw MachineError("ZORVO_KEYS: " + fault);
            config.keyScript = std::string(keys) + " " + config.keyScript;
        }
        const char* screenFolder = std::getenv("ZORVO_SCREEN");
        if (screenFolder && *screenFolder)
            config.screenFolder = screenFolder;
        config.programName = std::string(programName);
        for (char& c : config.programName)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        // Each argument gets a leading blank, as in a DOS command tail: "a" and "b" give " a b",
        // no arguments an empty tail.
        std::string tail;
        for (int i = 1; i < argc; ++i) {
            tail += ' ';
            tail += argv[i];
        }
        terminal::Start();
        int status = 0, signal = 0;
        {
            // The inner block destroys the machine before the terminal is restored or a signal
            // re-raised, while config, declared outside it, is still alive.
            Machine machine(config);
            for (const std::string& notice : machine.Notices())
                std::fprintf(stderr, "%s\n", EscapeControlCharacters(notice).c_str());
            status = machine.Run(main, tail);
            signal = machine.TerminatedBy();
        }
        if (signal != 0)
            return EndBySignal(signal);
        terminal::Restore();
        return status;
    } catch (const ProgramTerminated& terminated) {
        // Arrived while the machine was being built.
        return EndBySignal(terminated.signal);
    } catch (const MachineError& error) {
        terminal::Restore();
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", EscapeControlCharacters(error.what()).c_str());
        return 3;
    }
}

}  // namespace platform
