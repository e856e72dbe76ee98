// Standard output and direct console output, with the cursor the programs
// remember and return to. Standard output is byte for byte what the program
// writes when redirected; on a terminal code page 437 is shown as Unicode.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>

namespace platform::console {

// Standard output (DOS handle 1), redirectable.
void WriteStdout(std::string_view bytes);
// printf to standard output; the result is written as bytes.
void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Direct console output (BIOS TTY): not redirectable; to the terminal when there
// is one, dropped otherwise; captured by test machines.
void WriteConsole(std::string_view bytes);
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct Cursor {
    uint8_t row = 0;
    uint8_t column = 0;
};
// Where the cursor is, as tracked from what was written (INT 10h 03h).
Cursor GetCursor();
// Moves it back (INT 10h 02h); on a redirected stream nothing is written.
void SetCursor(Cursor at);

}  // namespace platform::console
