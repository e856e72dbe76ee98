// The host terminal: code page 437 glyphs, cursor control sequences, raw key
// input with its escape sequences decoded here and nowhere else, and the
// handlers that hand the terminal back as it was found.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/code_page.h"
#include "platform/keyboard.h"

namespace platform {
namespace {

// Translates between a DOS text screen and keyboard and a Unix terminal. Outgoing code page 437
// text becomes UTF-8, while cursor arithmetic works out where that text leaves the cursor and
// which sequences move it. Incoming bytes gather in a shared buffer, from which ReadKey has one
// key at a time decoded. Start saves the terminal mode before changing it; the signal handlers and
// Restore put that saved mode back, and the interrupt counter carries Ctrl-C from its handler to
// ReadKey or TakeInterrupt.
bool IsControl(unsigned char c) {
    return c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D;
}

}  // namespace

// The five control bytes pass through raw so the terminal acts on them. Every other byte outside
// 0x20-0x7E, ESC and DEL included, goes through the glyph table, so an ESC in program text cannot
// start a terminal sequence.
std::string Cp437ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char raw : bytes) {
        unsigned char c = static_cast<unsigned char>(raw);
        if (c >= 0x20 && c < 0x7F)
            out += raw;
        else if (IsControl(c))
            out += raw;
        else
            AppendUtf8(out, Cp437ToUnicode(c));
    }
    return out;
}

void ScreenCursor::Advance(std::string_view bytes) {
    // Runs of printing characters are counted at once; kControl marks the rest.
    static constexpr std::array<bool, 256> kControl = [] {
        std::array<bool, 256> control{};
        for (unsigned char c : {0x07, 0x08, 0x09, 0x0A, 0x0D})
            control[c] = true;
        return control;
    }();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p != end) {
        const auto* const run = p;
        // Eight at a time while no byte of the word is below 0x0E, then one by one.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
            // The subtraction sets a byte's high bit when that byte is below 0x0E, and ~word
            // discards bytes that were already 0x80 or more. A zero result therefore proves all
            // eight bytes are printing ones; a nonzero one only hands over to the byte loop, which
            // decides exactly.
            if (((word - kOnes * 0x0E) & ~word & kHighs) != 0)
                break;
            p += 8;
        }
        while (p != end && !kControl[*p])
            ++p;
        if (p != run) {
            // Wrapping is plain division: a run of 5 from column 78 gives 83, so one row down at
            // column 3. Reaching 80 exactly moves to column 0 of the next row at once. The row
            // stops at 24, where the screen scrolls instead.
            const size_t to = column + static_cast<size_t>(p - run);
            row = static_cast<uint8_t>(std::min<size_t>(24, row + to / 80));
            column = static_cast<uint8_t>(to % 80);
            if (p == end)
                break;
        }
        switch (*p++) {
            case 0x0D:
                column = 0;
                break;
            case 0x0A:
                if (row < 24)
                    ++row;
                break;
            case 0x08:
                if (column > 0)
                    --column;
                break;
            case 0x09:
                // Moves to the next multiple of 8: column 3 goes to 8. From 72 on the result would
                // be 80, so it is held at 79 and a tab never wraps.
                column = static_cast<uint8_t>((column / 8 + 1) * 8);
                if (column >= 80)
                    column = 79;
                break;
            default:  // 0x07, the bell, moves nothing
                break;
        }
    }
}

std::string CursorMove(ScreenCursor from, ScreenCursor to) {
    std::string out;
    if (to.row < from.row)
        out += "\x1b[" + std::to_string(from.row - to.row) + "A";
    else if (to.row > from.row)
        out += "\x1b[" + std::to_string(to.row - from.row) + "B";
    // Columns are reached from the left edge, not relative to the old column, so a row change
    // sends the column again even when it is equal. Row 2, column 10 to row 5, column 4 gives
    // ESC[3B, CR, ESC[4C. Equal places give an empty string.
    if (to.column != from.column || !out.empty()) {
        out += "\r";
        // Column 0 needs the CR alone; terminals take a count of 0 in this sequence as 1.
        if (to.column > 0)
            out += "\x1b[" + std::to_string(to.column) + "C";
    }
    return out;
}

size_t DecodeTerminalKey(std::string_view in, bool more, std::optional<uint16_t>& key) {
    key.reset();
    if (in.empty())
        return 0;
    unsigned char c = static_cast<unsigned char>(in[0]);
    if (c == 0x1B) {
        if (in.size() == 1) {
            if (more)
                return 0;
            key = keys::kEscape;
            return 1;
        }
        char kind = in[1];
        // Only the ESC is consumed here; the byte after it stays in the buffer and is decoded as a
        // key of its own by the next call.
        if (kind != '[' && kind != 'O') {
            key = keys::kEscape;
            return 1;
        }
        size_t end = 2;
        while (end < in.size() && ((in[end] >= '0' && in[end] <= '9') || in[end] == ';'))
            ++end;
        if (end == in.size()) {
            if (more)
                return 0;
            key = keys::kEscape;  // an Escape followed by ordinary typing
            return 1;
        }
        char final = in[end];
        int param = 0;
        // Only the first parameter counts, so "3;5~" yields 3 and a modifier after the semicolon
        // is ignored.
        for (size_t i = 2; i < end && in[i] != ';'; ++i)
            param = param * 10 + (in[i] - '0');
        switch (final) {
            case 'A':
                key = keys::kUp;
                break;
            case 'B':
                key = keys::kDown;
                break;
            case 'C':
                key = keys::kRight;
                break;
            case 'D':
                key = keys::kLeft;
                break;
            case 'H':
                key = keys::kHome;
                break;
            case 'F':
                key = keys::kEnd;
                break;
            case 'P':
                key = keys::kF1;
                break;
            case 'Q':
                key = static_cast<uint16_t>(keys::kF1 + 0x100);
                break;
            case 'R':
                key = static_cast<uint16_t>(keys::kF1 + 0x200);
                break;
            case 'S':
                key = static_cast<uint16_t>(keys::kF1 + 0x300);
                break;
            case '~':
                switch (param) {
                    case 1:
                    case 7:
                        key = keys::kHome;
                        break;
                    case 2:
                        key = keys::kInsert;
                        break;
                    case 3:
                        key = keys::kDelete;
                        break;
                    case 4:
                    case 8:
                        key = keys::kEnd;
                        break;
                    case 5:
                        key = keys::kPageUp;
                        break;
                    case 6:
                        key = keys::kPageDown;
                        break;
                    case 11:
                    case 12:
                    case 13:
                    case 14:
                    case 15:
                        // Function keys lie 0x100 apart in the high byte. The terminal's numbers
                        // skip 16, hence the two offsets: 15 gives kF1 + 0x400, and 17, less 12,
                        // gives kF1 + 0x500.
                        key = static_cast<uint16_t>(keys::kF1 + ((param - 11) << 8));
                        break;
                    case 17:
                    case 18:
                    case 19:
                    case 20:
                    case 21:
                        key = static_cast<uint16_t>(keys::kF1 + ((param - 12) << 8));
                        break;
                    default:
                        break;
                }
                break;
            default:
                break;
        }
        // Unrecognised sequences also return their full length, so their tail is not mistaken for
        // typed characters.
        return end + 1;
    }
    if (c == 0x0D || c == 0x0A) {
        key = keys::kEnter;
        return 1;
    }
    if (c == 0x7F || c == 0x08) {
        key = keys::kBackspace;
        return 1;
    }
    if (c == 0x09) {
        key = keys::kTab;
        return 1;
    }
    if (c < 0x20) {
        if (c >= 1 && c <= 26) {
            // A control byte keeps the high byte of its letter's key and puts itself in the low
            // byte: 3 takes the high byte of 'c' and the low byte 3. Zero and 0x1B upwards are
            // consumed without a key.
            uint16_t letter = KeyForCharacter(static_cast<unsigned char>('a' + c - 1));
            key = static_cast<uint16_t>((letter & 0xFF00) | c);
        }
        return 1;
    }
    if (c < 0x80) {
        key = KeyForCharacter(c);
        return 1;
    }
    // UTF-8: the character's code page 437 form, typed as on the keypad.
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A character cut short with nothing more coming is dropped whole; returning 0 would leave it
    // stuck at the front of the buffer.
    if (in.size() < length)
        return more ? 0 : in.size();
    char32_t code = length == 1   ? 0
                    : length == 2 ? (c & 0x1F)
                    : length == 3 ? (c & 0x0F)
                                  : (c & 0x07);
    // Each following byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    for (size_t i = 1; i < length; ++i)
        code = (code << 6) | (static_cast<unsigned char>(in[i]) & 0x3F);
    if (std::optional<unsigned char> mapped = UnicodeToCp437(code))
        key = KeyForCharacter(*mapped);
    return length;
}

namespace terminal {
namespace {

bool started = false;
// True only while the terminal is in the changed mode, so RestoreMode does nothing when there is
// nothing to undo.
bool raw = false;
termios saved{};
// -2 means not tried yet; -1 is a failed open, which is remembered and not tried again.
int consoleFd = -2;
volatile sig_atomic_t interrupts = 0;
// Bytes read but not yet decoded. They outlive a ReadKey call, so several keys arriving in one
// read are handed out one per call.
std::string input;

void EnterRaw() {
    // Built from the saved mode, not the current one, so entering again after a stop gives the
    // same result whatever the shell set meanwhile.
    termios mode = saved;
    // Input only: no line editing and no echo; output processing and the
    // interrupt key stay as the user has them.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // Without IXON the terminal no longer swallows Ctrl-S and Ctrl-Q for flow control; they arrive
    // as keys.
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0)
        raw = true;
}

void RestoreMode() {
    if (raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        raw = false;
    }
}

void OnInterrupt(int) {
    // Three unanswered interrupts: the program is not listening; end it as the
    // host would, with the terminal given back.
    interrupts = interrupts + 1;
    if (interrupts >= 3) {
        RestoreMode();
        // The signal is blocked while its own handler runs, so the raised one takes effect when
        // the handler returns, with the default action already in place. TakeInterrupt resets the
        // count, so only interrupts nobody collected add up to three.
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
    }
}

// Raising the signal again under its default action lets the parent process see the true cause of
// death instead of a normal exit.
void OnFatal(int sig) {
    RestoreMode();
    signal(sig, SIG_DFL);
    raise(sig);
}

// The default action must be back for the process really to stop, which removes this handler;
// OnContinue installs it again for the next Ctrl-Z.
void OnStop(int) {
    RestoreMode();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
}

void OnContinue(int) {
    if (started && isatty(STDIN_FILENO))
        EnterRaw();
    signal(SIGTSTP, OnStop);
}

void Install(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting key read sees the interrupt
    sigaction(sig, &action, nullptr);
}

}  // namespace

void Start() {
    if (started)
        return;
    started = true;
    // The mode must be saved before EnterRaw, which copies it. With input that is not a terminal
    // the mode is left alone, but the handlers are still installed.
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0)
        EnterRaw();
    Install(SIGINT, OnInterrupt);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        Install(sig, OnFatal);
    Install(SIGTSTP, OnStop);
    Install(SIGCONT, OnContinue);
    std::atexit(Restore);
}

void Restore() {
    RestoreMode();
}

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO);
}

bool TerminalIsMonochrome() {
    if (!isatty(STDOUT_FILENO))
        return false;
    const char* noColor = std::getenv("NO_COLOR");
    if (noColor && *noColor)
        return true;
    const char* term = std::getenv("TERM");
    std::string_view name = term ? term : "";
    // An unset or empty TERM counts as monochrome too.
    return name.empty() || name == "dumb" || name.find("mono") != std::string_view::npos;
}

bool StdinIsTerminal() {
    return started && isatty(STDIN_FILENO);
}

int ConsoleFd() {
    if (consoleFd == -2)
        consoleFd = open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return consoleFd;
}

// Clears the whole count, so several quick presses are reported as one.
bool TakeInterrupt() {
    if (interrupts == 0)
        return false;
    interrupts = 0;
    return true;
}

// Decodes buffered bytes first and polls only when they hold no complete key. Nullopt means no key
// was ready, or the input ended or failed.
std::optional<uint16_t> ReadKey(bool wait) {
    for (;;) {
        std::optional<uint16_t> key;
        size_t used = DecodeTerminalKey(input, true, key);
        if (used > 0) {
            input.erase(0, used);
            if (key)
                return key;
            continue;
        }
        // An incomplete sequence is completed within a moment or is what it is.
        int timeout = !input.empty() ? 50 : wait ? -1 : 0;
        // With part of a sequence buffered the poll lasts at most 50 ms, even when wait is false;
        // otherwise it blocks or returns at once as wait asks.
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&fd, 1, timeout);
        if (ready < 0 && errno == EINTR) {
            // Ctrl-C arrives as a signal, not as a byte, and becomes a key here. Other signals,
            // such as a resume after a stop, just restart the loop.
            if (TakeInterrupt())
                return keys::kCtrlC;
            continue;
        }
        if (ready <= 0) {
            if (!input.empty()) {
                // The pause ended without more bytes, so the rest is decoded as final: a lone ESC
                // becomes the Escape key here.
                used = DecodeTerminalKey(input, false, key);
                input.erase(0, used);
                if (key)
                    return key;
                continue;
            }
            return std::nullopt;
        }
        char bytes[64];
        ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;  // the terminal is gone
        input.append(bytes, static_cast<size_t>(n));
    }
}

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Any other error ends the writing quietly; the remaining bytes are dropped and the caller
        // is not told.
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace terminal
}  // namespace platform
