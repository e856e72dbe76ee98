// Standard output and direct console output: captured for tests, written
// through to the host otherwise, and both landing in the screen memory when
// they reach the screen.
#include "platform/console.h"

#include <cstdio>
#include <string>

#include "platform/machine_state.h"

namespace platform {
namespace {

// Routes program output to the screen memory, the capture strings or the host, depending on the
// flags in the current machine's Output. Redirected standard output collects in pending and leaves
// in blocks once this many bytes are waiting, while terminal output is converted to UTF-8 and
// written at once. Both printf forms format first and then go through the matching write function.
// Direct console output flushes pending before it writes to the terminal, which keeps the two
// streams in order.
constexpr size_t kFlushAt = 16 * 1024;

// Measures with a copy of the arguments, because vsnprintf uses up the list it is given. A
// formatting error and an empty result both return an empty string.
std::string Format(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (size <= 0)
        return out;
    // Room for the terminating zero that vsnprintf writes; the second resize drops it again.
    out.resize(static_cast<size_t>(size) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(size));
    return out;
}

ScreenCursor CursorOf(const ScreenMemory& screen) {
    return {screen.row, screen.column};
}

}  // namespace

void MachineState::FlushOutput() {
    if (output.pending.empty())
        return;
    terminal::WriteAll(1, output.pending);
    output.pending.clear();
}

namespace console {

void WriteStdout(std::string_view bytes) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    Output& out = state.output;
    if (out.stdoutTerminal) {
        state.screen.WriteStdout(bytes);
        std::string shown = Cp437ToUtf8(bytes);
        if (out.capture)
            out.stdoutBytes += shown;
        else
            terminal::WriteAll(1, shown);
        return;
    }
    if (out.capture) {
        out.stdoutBytes += bytes;
        return;
    }
    out.pending += bytes;
    if (out.pending.size() >= kFlushAt)
        state.FlushOutput();
}

void Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    WriteStdout(text);
}

void WriteConsole(std::string_view bytes) {
    MachineState& state = CurrentState();
    Output& out = state.output;
    // The screen memory is updated even when no terminal is there to show the text.
    state.screen.WriteConsole(bytes);
    if (out.capture) {
        out.consoleBytes += bytes;
        return;
    }
    if (out.consoleTerminal) {
        state.FlushOutput();
        terminal::WriteAll(out.consoleFd, Cp437ToUtf8(bytes));
    }
}

void ConsolePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    WriteConsole(text);
}

Cursor GetCursor() {
    const ScreenMemory& screen = CurrentState().screen;
    return {screen.row, screen.column};
}

void SetCursor(Cursor at) {
    MachineState& state = CurrentState();
    Output& out = state.output;
    ScreenMemory& screen = state.screen;
    // Positions are zero-based and limited to 25 rows of 80 columns: row 30 becomes 24.
    ScreenCursor to{std::min<uint8_t>(at.row, 24), std::min<uint8_t>(at.column, 79)};
    // Has to be computed before the screen's position is overwritten, as it leads from the old
    // place to the new one.
    std::string move = CursorMove(CursorOf(screen), to);
    screen.row = to.row;
    screen.column = to.column;
    ++screen.changes;
    if (out.stdoutTerminal) {
        if (out.capture)
            out.stdoutBytes += move;
        else
            terminal::WriteAll(1, move);
    } else if (out.consoleTerminal && !out.capture) {
        terminal::WriteAll(out.consoleFd, move);
    }
}

}  // namespace console
}  // namespace platform
