// The full-screen terminal view over terminfo.
#include "platform/console/screen_terminal_view.h"

#include <cstring>

#include "platform/console/code_page.h"
#include "platform/console/terminfo.h"

namespace platform {
namespace {

// DOS colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Expand(const std::string& capability, int a, int b = 0) {
    return Terminfo::Expand(capability, a, b);
}

// In these modes cells are drawn with the monochrome attributes even on a terminal that has
// colours.
bool IsMonoMode(uint8_t mode) {
    return mode == screen::kModeBw40 || mode == screen::kModeBw80 || mode == screen::kModeMono;
}

}  // namespace

TerminalView::TerminalView(const char* term) {
    const Terminfo entry(term);
    cup_ = entry.String("cup", "\x1b[%i%p1%d;%p2%dH");
    sgr0_ = entry.String("sgr0", "\x1b[0m");
    bold_ = entry.String("bold", "\x1b[1m");
    blink_ = entry.String("blink");
    rev_ = entry.String("rev", "\x1b[7m");
    smul_ = entry.String("smul", "\x1b[4m");
    setaf_ = entry.String("setaf", "\x1b[3%p1%dm");
    setab_ = entry.String("setab", "\x1b[4%p1%dm");
    clear_ = entry.String("clear", "\x1b[H\x1b[2J");
    civis_ = entry.String("civis", "\x1b[?25l");
    cnorm_ = entry.String("cnorm", "\x1b[?25h");
    // A block cursor: the cursor style sequence where the terminal has one (style
    // 0 is the user's own again), else its "very visible" cursor.
    const std::string style = entry.String("Ss");
    if (!style.empty()) {
        block_ = Expand(style, 2);
        unblock_ = Expand(style, 0);
    } else {
        // unblock_ stays empty here, because cnorm_, which follows it wherever it is sent, also
        // ends the "very visible" cursor.
        block_ = entry.String("cvvis");
    }
    smcup_ = entry.String("smcup");
    rmcup_ = entry.String("rmcup");
    // A loaded entry without a colour count gives 0, which makes Render choose the monochrome
    // attributes; with no entry the ANSI fallbacks are used with eight colours.
    colours_ = entry.Loaded() ? entry.Number("colors", 0) : 8;
    // With "am" alone the cursor wraps as soon as the last column is written; "xenl" means that
    // the wrap waits for the next character, so the corner cell can be drawn.
    lastCellWraps_ = entry.Flag("am") && !entry.Flag("xenl");
}

std::string TerminalView::SizeMessage(int rows, int columns) {
    return "The screen needs a terminal of at least 80 x 25 characters; this one has " +
           std::to_string(columns) + " x " + std::to_string(rows) +
           ". Please make it larger to go on.";
}

// The clear makes shown_ out of date, so known_ is dropped and the next Render draws every cell.
std::string TerminalView::Enter() {
    known_ = false;
    // The keypad stays in its numeric mode: the key decoder knows the cursor keys
    // in both of their forms.
    return smcup_ + clear_;
}

// The cursor style is reset only once a block cursor has been drawn, so otherwise the user's own
// style is left alone.
std::string TerminalView::Leave() const {
    return sgr0_ + (blockUsed_ ? unblock_ : std::string()) + cnorm_ + rmcup_;
}

// Takes 0-based cells; the %i in the cup capability makes them 1-based, so with the fallback cell
// (0, 0) becomes "\x1b[1;1H".
std::string TerminalView::Move(int row, int column) const {
    return Expand(cup_, row, column);
}

// Sequences are built on first use and kept, an empty slot meaning not built yet. Each starts with
// sgr0_, so it replaces whatever attribute was in force. The two tables are separate because one
// byte gives different sequences in mono and in colour.
const std::string& TerminalView::Attribute(uint8_t attribute, bool mono) {
    std::string& cached = (mono ? monoAttributes_ : colourAttributes_)[attribute];
    if (!cached.empty())
        return cached;
    cached = sgr0_;
    const int foreground = attribute & 0x0F;
    // Bit 7 is blink, which leaves three bits, 0 to 7, for the background.
    const int background = (attribute >> 4) & 0x07;
    if ((attribute & 0x80) != 0)
        cached += blink_;
    // For example, 0x70 becomes reverse video, 0x01 underline, and 0x09 underline with bold.
    if (mono) {
        // The monochrome adapter: light on dark, reverse video, bright, underline.
        if (background != 0 && (foreground & 0x07) == 0)
            cached += rev_;
        else if ((foreground & 0x07) == 1)
            cached += smul_;
        if ((foreground & 0x08) != 0)
            cached += bold_;
        return cached;
    }
    // Attribute 0x1E has foreground 14 and background 1: kAnsi[6] is 3, sent as 11 with sixteen
    // colours or as bold and 3 with fewer, and the background is kAnsi[1], 4.
    int ansi = kAnsi[foreground & 0x07];
    if ((foreground & 0x08) != 0) {
        if (colours_ >= 16)
            ansi += 8;
        else
            cached += bold_;
    }
    cached += Expand(setaf_, ansi);
    cached += Expand(setab_, kAnsi[background]);
    return cached;
}

// Compares the screen with shown_, the copy from the last drawing, and returns bytes only for what
// differs. The tracked cursor, attribute and shape are updated as if the terminal had already
// received those bytes, so the caller must write each result in full and in order.
std::string TerminalView::Render(const ScreenMemory& screen, int rows, int columns) {
    std::string out;
    if (rows < ScreenMemory::kRows || columns < ScreenMemory::kColumns) {
        // The message is made once; later calls on a terminal still too small return nothing, so a
        // caller can poll without redrawing it.
        if (!sizeMessage_ || known_) {
            out = sgr0_ + clear_ + SizeMessage(rows, columns) + cnorm_;
            sizeMessage_ = true;
            known_ = false;
            row_ = column_ = attribute_ = shape_ = -1;
        }
        return out;
    }
    if (sizeMessage_ || !known_) {
        // Colours are reset before the clear, since many terminals erase with the current
        // background. The -1 values then force the position, attribute and shape to be sent again.
        out += sgr0_ + clear_;
        sizeMessage_ = false;
        known_ = false;
        row_ = column_ = attribute_ = shape_ = -1;
    }
    const bool mono = IsMonoMode(screen.mode) || colours_ < 8;
    const auto& bytes = screen.Bytes();
    for (int r = 0; r < ScreenMemory::kRows; ++r) {
        const size_t start = static_cast<size_t>(r) * ScreenMemory::kColumns * 2;
        if (known_ && std::memcmp(&bytes[start], &shown_[start], ScreenMemory::kColumns * 2) == 0)
            continue;
        for (int c = 0; c < ScreenMemory::kColumns; ++c) {
            const size_t at = start + static_cast<size_t>(c) * 2;
            if (known_ && bytes[at] == shown_[at] && bytes[at + 1] == shown_[at + 1])
                continue;
            // Drawing this cell would scroll the whole screen up, so it is left as the clear made
            // it.
            if (lastCellWraps_ && r == ScreenMemory::kRows - 1 && c == ScreenMemory::kColumns - 1)
                continue;
            // Neighbouring changed cells need one move: after column 10 the cursor is already at
            // 11, while a change at 12 needs another.
            if (r != row_ || c != column_)
                out += Move(r, c);
            if (bytes[at + 1] != attribute_) {
                out += Attribute(bytes[at + 1], mono);
                attribute_ = bytes[at + 1];
            }
            AppendUtf8(out, Cp437ToUnicode(bytes[at]));
            row_ = r;
            column_ = c + 1;
            if (column_ == ScreenMemory::kColumns)
                row_ = column_ = -1;  // held at the margin or wrapped: not known
        }
    }
    shown_ = bytes;
    known_ = true;
    const int shape = static_cast<int>(screen.shape);
    // This comes after the cells because drawing them moves the cursor; a hidden cursor needs no
    // place.
    if (screen.shape != screen::CursorShape::Hidden &&
        (screen.row != row_ || screen.column != column_)) {
        out += Move(screen.row, screen.column);
        row_ = screen.row;
        column_ = screen.column;
    }
    if (shape != shape_) {
        switch (screen.shape) {
            case screen::CursorShape::Hidden:
                out += civis_;
                break;
            case screen::CursorShape::Block:
                // cnorm_ goes first: it makes a hidden cursor visible again, and sent after block_
                // it could undo the block.
                out += cnorm_ + block_;
                blockUsed_ = true;
                break;
            case screen::CursorShape::Normal:
                out += (blockUsed_ ? unblock_ : std::string()) + cnorm_;
                break;
        }
        shape_ = shape;
    }
    return out;
}

}  // namespace platform
