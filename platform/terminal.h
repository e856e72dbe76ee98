// The host terminal behind the DOS screen and keyboard: code page 437 shown as
// Unicode, the cursor tracked from what was written and moved with control
// sequences, keys read in raw mode and decoded in one place, and the terminal
// given back as it was found, also after a crash signal or a stop (Ctrl-Z).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace platform {

// Screen text as a terminal shows it: characters above 0x7F and the control
// characters other than BEL, BS, TAB, LF and CR as their code page 437 glyphs.
std::string Cp437ToUtf8(std::string_view bytes);

// The cursor of the 80 x 25 screen as DOS's TTY output moves it.
struct ScreenCursor {
    uint8_t row = 0;
    uint8_t column = 0;
    void Advance(std::string_view bytes);
};
// The control sequence that moves a terminal's cursor between two screen places.
std::string CursorMove(ScreenCursor from, ScreenCursor to);

// Decodes the first key of terminal input. Returns the bytes it took (0: an
// incomplete sequence that may still be completed; more = false says nothing
// more is coming, so a lone ESC is the Escape key). Unknown sequences are
// taken whole and give no key (key = nullopt).
size_t DecodeTerminalKey(std::string_view input, bool more, std::optional<uint16_t>& key);

namespace terminal {

// Puts the terminal on standard input into raw input mode (output processing
// stays as it was) and installs the handlers that restore it.
void Start();
// Gives the terminal back as it was found (safe to call more than once).
void Restore();
bool StdoutIsTerminal();
bool StdinIsTerminal();
// Does the terminal show no colours (TERM dumb or mono, or NO_COLOR set)? The
// machine then starts in the monochrome text mode unless its file says otherwise.
bool TerminalIsMonochrome();
// The terminal for direct console output (/dev/tty), -1 when there is none.
int ConsoleFd();
// A key from the terminal: wait = false returns at once.
std::optional<uint16_t> ReadKey(bool wait);
// Was the interrupt key (Ctrl-C) pressed since the last call?
bool TakeInterrupt();
// Writes all bytes to a descriptor, retrying short writes.
void WriteAll(int fd, std::string_view bytes);

}  // namespace terminal
}  // namespace platform
