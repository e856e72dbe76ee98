// How a DOS program begins and ends on the machine: exit with a return code,
// the Ctrl-Break (INT 23h) handler and the critical-error (INT 24h) handler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Thrown by Exit (INT 21h 4Ch); caught by the program runner, which makes the
// code the process exit status. Programs never catch it.
struct ProgramExit {
    int status;
};

// Ends the program with DOS return code status.
[[noreturn]] void Exit(int status);

// A break while the program has a handler installed and break checking is on:
// thrown from the DOS call that noticed it. The program catches it at its
// recovery point (the handler's non-local return; destructors run).
struct BreakInterrupt {};

// A termination signal (SIGTERM, SIGHUP, SIGQUIT) or a third Ctrl-C the program
// did not take: thrown once, from the first DOS call after it arrived, so that the
// program ends between two calls with its files closed. Programs never catch it.
struct ProgramTerminated {
    int signal;
};

// With installed = true a break throws BreakInterrupt; without a handler DOS's
// default ends the program (return code 0, "^C" on the console).
void SetBreakHandler(bool installed);

// INT 24h. code: 0 write-protect, 1 unknown unit, 2 drive not ready, ...
// (the low byte of DI under DOS).
struct CriticalError {
    uint8_t drive = 0;  // 0 = A:
    bool writing = false;
    uint8_t code = 0;
};
enum class CriticalAction : uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };
using CriticalHandler = std::function<CriticalAction(const CriticalError&)>;
// An empty handler restores DOS's own prompt ("Not ready reading drive A",
// "Abort, Retry, Fail?"), which reads its answer from the keyboard.
void SetCriticalErrorHandler(CriticalHandler handler);

// The running program's own path as DOS gives it (e.g. "A:\\ZRVOSCAN.EXE"): the
// machine's program_dir (default: the start folder) and the program's file name.
std::string ProgramPath();

// A DOS program's entry: the command tail as DOS passes it (without the program name).
using ProgramMain = std::function<int(std::string_view commandTail)>;

// The process's main for a program of the suite: builds the machine from
// ZORVO_MACHINE (or the default machine), runs main, restores the terminal, and
// returns the exit status (3 for a host-level failure, with one line on stderr).
int RunOnHost(int argc, char** argv, std::string_view programName, const ProgramMain& main);

}  // namespace platform
