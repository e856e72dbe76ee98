// The screen file: the one text form of a screen that tests, screenshots and
// outside checks read.
#include <string>

#include "platform/console/code_page.h"
#include "platform/console/screen_memory.h"

namespace platform {

// Writes the screen as text in one pass over fixed-size grids: a line of UTF-8 characters for each
// row, a "--" line, a line of attributes for each row in the same cell order, and a last line with
// the cursor.
std::string ScreenFile(const ScreenMemory& screen) {
    std::string out;
    // Three bytes are the most a code page 437 character takes in UTF-8, and 32 is enough for the
    // cursor line.
    out.reserve(ScreenMemory::kRows * (ScreenMemory::kColumns * 3 + 1) + 3 +
                ScreenMemory::kRows * (ScreenMemory::kColumns * 2 + 1) + 32);
    for (int r = 0; r < ScreenMemory::kRows; ++r) {
        for (int c = 0; c < ScreenMemory::kColumns; ++c)
            AppendUtf8(out, Cp437ToUnicode(screen.CellBytes(r, c)[0]));
        out += '\n';
    }
    out += "--\n";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int r = 0; r < ScreenMemory::kRows; ++r) {
        for (int c = 0; c < ScreenMemory::kColumns; ++c) {
            const uint8_t attribute = screen.CellBytes(r, c)[1];
            // High digit first, so attribute 0x1E is written as "1E".
            out += kHex[attribute >> 4];
            out += kHex[attribute & 0x0F];
        }
        out += '\n';
    }
    const char* shape = screen.shape == screen::CursorShape::Block    ? "block"
                        : screen.shape == screen::CursorShape::Hidden ? "hidden"
                                                                      : "normal";
    out += "cursor " + std::to_string(screen.row) + " " + std::to_string(screen.column) + " " +
           shape + "\n";
    return out;
}

}  // namespace platform
