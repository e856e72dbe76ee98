// The 80 x 25 text screen as a text-console layer gives it to a program: cells
// of code page 437 character and attribute, copies of rectangles between memory
// and the screen, a text window into which console output writes (wrapping and
// scrolling inside it, in the current text attribute), cursor place and shape,
// and the text mode. Console output itself is console::WriteConsole and
// console::ConsolePrintf.
//
// Coordinates here are 1-based, column 1-80 and row 1-25, as the programs'
// screen layouts count them. (console::GetCursor and SetCursor keep the BIOS's
// 0-based row and column.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::screen {

constexpr int kColumns = 80;
constexpr int kRows = 25;
// A whole screen as bytes: row-major, 80 cells a row, each cell its character
// byte followed by its attribute byte.
constexpr size_t kScreenBytes = kColumns * kRows * 2;

// Text modes by their INT 10h numbers. 0, 2 and 7 show no colours.
constexpr uint8_t kModeBw40 = 0;
constexpr uint8_t kModeColour40 = 1;
constexpr uint8_t kModeBw80 = 2;
constexpr uint8_t kModeColour80 = 3;
constexpr uint8_t kModeMono = 7;

// A rectangle of cells, corners included.
struct Rect {
    int left = 1;
    int top = 1;
    int right = kColumns;
    int bottom = kRows;
};
constexpr Rect kWholeScreen{};

struct Position {
    int column = 1;
    int row = 1;
};

struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
};

enum class CursorShape : uint8_t { Normal, Block, Hidden };

// Copies the cells of rect into to (2 bytes a cell, row-major within rect), or
// from from onto the screen. False, copying nothing, when rect is not on the
// screen or the buffer is smaller than the rectangle.
bool ReadRect(const Rect& rect, std::span<uint8_t> to);
bool WriteRect(const Rect& rect, std::span<const uint8_t> from);
Cell CellAt(Position at);

// The text window of console output. Setting it puts the cursor at its top
// left; a rectangle that is not on the screen is refused (false, no change).
bool SetWindow(const Rect& window);
Rect GetWindow();

// The attribute console output writes with (low nibble foreground, high nibble
// background, bit 7 blink).
void SetAttribute(uint8_t attribute);
uint8_t GetAttribute();

// The cursor within the text window (1-based from the window's top left); a
// place outside the window is ignored.
void MoveCursor(Position inWindow);
Position CursorInWindow();
// The cursor on the whole screen.
void MoveCursorOnScreen(Position onScreen);
Position CursorOnScreen();

void SetCursorShape(CursorShape shape);
CursorShape GetCursorShape();

// Fills the window with spaces in the text attribute and puts the cursor at its
// top left; clears from the cursor to the window's right edge.
void ClearWindow();
void ClearToEndOfLine();

// The current text mode; until a program sets one, the mode the machine started
// in: 7 (mono) on a monochrome machine, else 3 (colour).
uint8_t TextMode();
// Sets a text mode as the BIOS does: the screen is cleared, the window is the
// whole screen and the attribute light grey on black.
void SetTextMode(uint8_t mode);

// A full-screen program says so at start: on a terminal the whole screen is then
// shown and kept up to date; otherwise console output is shown as lines.
void SetFullScreen(bool on);
bool IsFullScreen();

// The screen as a screen file: 25 lines of characters (UTF-8), "--", 25 lines
// of attributes in hex, and "cursor ROW COLUMN SHAPE" (0-based).
std::string ScreenFileText();

}  // namespace platform::screen
