// Standard output and direct console output: captured for tests, written
// through to the host otherwise, with the screen cursor tracked from both.
#include "platform/console.h"

#include <cstdio>
#include <string>

#include "platform/machine_state.h"

namespace platform {
namespace {

constexpr size_t kFlushAt = 16 * 1024;

std::string Format(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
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
        out.cursor.Advance(bytes);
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
    out.cursor.Advance(bytes);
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
    const ScreenCursor& at = CurrentState().output.cursor;
    return {at.row, at.column};
}

void SetCursor(Cursor at) {
    MachineState& state = CurrentState();
    Output& out = state.output;
    ScreenCursor to{std::min<uint8_t>(at.row, 24), std::min<uint8_t>(at.column, 79)};
    std::string move = CursorMove(out.cursor, to);
    out.cursor = to;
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
