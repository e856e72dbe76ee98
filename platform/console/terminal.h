// The host terminal behind the DOS screen and keyboard, owned here and nowhere
// else: raw key input decoded with the terminal's terminfo sequences, its size
// and resizes, the signals that end a program, and the terminal given back as
// it was found on every way out (normal end, Ctrl-C, termination, hang-up, a
// crash, a stop with Ctrl-Z).
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/code_page.h"
#include "platform/console/terminal_keys.h"

namespace platform {

namespace terminal {

// Puts the terminal on standard input into raw input mode (output processing
// stays as it was) and installs the handlers that restore it. SIGTERM, SIGHUP
// and SIGQUIT, like SIGINT, only mark the program to stop at its next DOS call.
void Start();
// Gives the terminal back as it was found (safe to call more than once): the
// full-screen view left and the input mode restored.
void Restore();
bool StdoutIsTerminal();
bool StdinIsTerminal();
// Does the terminal show no colours (fewer than 8 in its terminfo description, or
// NO_COLOR set)? The
// machine then starts in the monochrome text mode unless its file says otherwise.
bool TerminalIsMonochrome();
// The terminal for direct console output (/dev/tty), -1 when there is none.
int ConsoleFd();
// The key sequences of the terminal ($TERM), read once.
const KeyTable& Keys();
// A key from the terminal: wait = false returns at once. A waiting read also
// returns (nullopt) when a termination signal arrives or the terminal is resized.
std::optional<uint16_t> ReadKey(bool wait);
// Set by the signal handlers: interrupts unanswered, the termination signal.
extern volatile sig_atomic_t interrupts, termination;
// Has an interrupt or a termination signal come, not taken yet? A look cheap
// enough for every DOS call.
inline bool SignalsPending() {
    return interrupts != 0 || termination != 0;
}
// Was the interrupt key (Ctrl-C) pressed since the last call?
bool TakeInterrupt();
// The termination signal (SIGTERM, SIGHUP, SIGQUIT) received, 0 when none.
int PendingTermination();
// Has the terminal been resized since the last call? (Pending: without taking it.)
bool TakeResize();
bool ResizePending();
// Has the program been continued after a stop (Ctrl-Z) since the last call?
bool TakeContinued();
// The size of the terminal behind fd; false when it is no terminal.
bool Size(int fd, int& rows, int& columns);
// Bytes that leave a full-screen view (cursor shown, colours reset, the normal
// screen back); written by Restore and by the crash handlers. Empty: none.
void SetLeaveSequence(int fd, std::string_view bytes);
// Writes all bytes to a descriptor, retrying short writes.
void WriteAll(int fd, std::string_view bytes);
// Sleeps up to milliseconds, returning early on a signal.
void Nap(int milliseconds);

}  // namespace terminal
}  // namespace platform
