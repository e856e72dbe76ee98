// Standard output and direct console output: captured for tests, written
// through to the host otherwise, and both landing in the screen memory when
// they reach the screen.
#include "platform/console.h"

#include <cstdio>
#include <string>

#include "platform/machine/machine_state.h"

namespace platform {
namespace {

// Puts output into the screen memory and lets the machine's ShowOutput bring it to view, so no
// terminal bytes are composed here. Standard output takes that path only on a terminal;
// redirected, it is captured or gathered in pending until this many bytes are waiting. Direct
// console output reaches the screen memory in either case.
constexpr size_t kFlushAt = 16 * 1024;

std::string Format(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // This first pass only measures; it runs on a copy because args is needed again for the real
    // formatting.
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (size <= 0)
        return out;
    out.resize(static_cast<size_t>(size) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(size));
    return out;
}

}  // namespace

namespace console {

void WriteStdout(std::string_view bytes) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    Output& out = state.output;
    // Only a terminal gets the bytes into screen memory; redirected output leaves the cursor and
    // cells untouched.
    if (out.stdoutTerminal) {
        state.screen.WriteStdout(bytes);
        state.ShowOutput();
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
    // Captures the raw bytes in addition to showing them, so a capturing machine's screen changes
    // as well.
    if (state.output.capture)
        state.output.consoleBytes += bytes;
    state.screen.WriteConsole(bytes);
    state.ShowOutput();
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
    ScreenMemory& screen = state.screen;
    // Too large a position lands on the last row or column instead of being refused.
    screen.row = std::min<uint8_t>(at.row, screen::kRows - 1);
    screen.column = std::min<uint8_t>(at.column, screen::kColumns - 1);
    ++screen.changes;
    state.ShowOutput();
}

}  // namespace console
}  // namespace platform
