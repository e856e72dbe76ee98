// The screen memory of the machine: 80 x 25 cells, the text window, attribute,
// cursor and mode, and the teletype that writes console and standard output into
// it. Renderers draw from it; it knows nothing of terminals. Private to platform/.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace platform {

// Told of every change as it happens, for a renderer that follows the screen
// as a stream (the line view of a terminal).
class ScreenObserver {
  public:
    virtual ~ScreenObserver() = default;
    // The teletype wrote a character into a cell.
    virtual void Put(int row, int column, uint8_t character) = 0;
    // The whole screen moved up one row.
    virtual void Scrolled() = 0;
    // Cells changed in another way (a window scrolled or cleared, a rectangle copied).
    virtual void Changed(int left, int top, int right, int bottom) = 0;
    virtual void Bell() = 0;
};

class ScreenMemory {
  public:
    static constexpr int kColumns = screen::kColumns;
    static constexpr int kRows = screen::kRows;

    // A rectangle in 0-based cells, corners included.
    struct Area {
        uint8_t left = 0, top = 0, right = kColumns - 1, bottom = kRows - 1;
    };

    explicit ScreenMemory(uint8_t mode = screen::kModeColour80);

    uint8_t* CellBytes(int row, int column) { return &bytes_[(row * kColumns + column) * 2]; }
    const uint8_t* CellBytes(int row, int column) const {
        return &bytes_[(row * kColumns + column) * 2];
    }
    const std::array<uint8_t, screen::kScreenBytes>& Bytes() const { return bytes_; }

    // Console output: in the window and the text attribute, wrapping at the
    // window's right edge and scrolling it at its bottom.
    void WriteConsole(std::string_view bytes);
    // Standard output shown on the screen: DOS's teletype over the whole screen,
    // each character keeping the attribute of its cell.
    void WriteStdout(std::string_view bytes);

    void Clear(const Area& area, uint8_t attribute);
    // Moves the area's rows up by one and blanks its last row.
    void ScrollUp(const Area& area, uint8_t attribute);
    void SetMode(uint8_t mode);
    // Tells the observer of a change made through CellBytes.
    void NoteChanged(const Area& area);

    Area window;
    uint8_t attribute = 0x07;
    uint8_t row = 0, column = 0;  // the cursor
    screen::CursorShape shape = screen::CursorShape::Normal;
    uint8_t mode = screen::kModeColour80;
    bool fullScreen = false;
    ScreenObserver* observer = nullptr;
    // BELs written so far; the full view rings the terminal's bell for new ones.
    uint64_t bells = 0;
    // Counts every change of cells, cursor or shape: a renderer with nothing new
    // to draw sees the same number.
    uint64_t changes = 0;

  private:
    void Fill(const Area& area, uint8_t attribute);
    void Teletype(std::string_view bytes, const Area& area, bool ownAttribute);
    std::array<uint8_t, screen::kScreenBytes> bytes_{};
};

// The screen file of a screen (see screen::ScreenFileText).
std::string ScreenFile(const ScreenMemory& screen);

}  // namespace platform
