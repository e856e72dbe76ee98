// The menu program's off-screen copy of the 80 x 25 text screen and the
// primitives that draw into it: strings, key-hint mark-up, boxes, the desktop
// and title bar, the main frame, the description pane and the prompt box.
// Nothing here touches the display; display.h shows the image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zrvo/shell/screen_attributes.h"
#include "zrvo/shell/screen_layout.h"

namespace zrvo {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr size_t kScreenImageBytes = kScreenColumns * kScreenRows * 2;

// Row-major, 80 cells a row; each cell its character byte, then its attribute byte.
using ScreenImage = std::array<uint8_t, kScreenImageBytes>;
// A second image of the same layout: the display as a dialogue found it.
using SavedScreen = ScreenImage;

// Code page 437 characters of the boxes and the desktop.
namespace cp437 {
inline constexpr uint8_t kTopLeft = 0xDA;
inline constexpr uint8_t kHorizontal = 0xC4;
inline constexpr uint8_t kTopRight = 0xBF;
inline constexpr uint8_t kVertical = 0xB3;
inline constexpr uint8_t kBottomLeft = 0xC0;
inline constexpr uint8_t kBottomRight = 0xD9;
inline constexpr uint8_t kLightShade = 0xB0;
}  // namespace cp437

// Everything the screen primitives share: the image, the saved display of the
// dialogue that is open, and the attributes and layout chosen at start-up.
struct ScreenState {
    ScreenImage image{};
    SavedScreen saved{};
    ScreenAttributes attributes = ColourAttributes();
    ScreenLayout layout = ComputeLayout();
};

// Byte offset of the cell at column x, row y (both 1-based).
constexpr size_t CellOffset(int x, int y) {
    return (static_cast<size_t>(y - 1) * kScreenColumns + static_cast<size_t>(x - 1)) * 2;
}

// Writes the text (up to its end or a NUL) into consecutive cells from (x, y) in
// attr. Callers keep texts inside the row; nothing is written past the image.
void WriteString(ScreenState& s, int x, int y, std::string_view text, uint8_t attr);
// Writes count copies of ch from (x, y).
void FillCells(ScreenState& s, int x, int y, int count, uint8_t ch, uint8_t attr);
// Expands a key-hint line (0xFE, attribute switches the attribute) into at most
// 80 cells from (x, y).
void WriteMarkup(ScreenState& s, int x, int y, std::string_view markup);

// A single-line box with its corners at (left, top) and (right, bottom); the
// inside is filled with spaces.
void DrawBox(ScreenState& s, int left, int top, int right, int bottom, uint8_t attr);

// The whole image as the background pattern in attribute desktop.
void FillDesktop(ScreenState& s);
// Rows 1-2: the title bar with the program's name and the makers' notice.
void DrawTitleBar(ScreenState& s);
// The main frame, rows 4-24 at column frameLeft, in attribute frame.
void DrawMainFrame(ScreenState& s);
// Row 4 as the menus' titled top line (" Operation " and " Help ").
void DrawTitledTopLine(ScreenState& s);
// The description pane, rows 6-21 at column frameLeft + 32; erases its text.
void DrawDescriptionPane(ScreenState& s);
// The 69-column prompt box at column 7, rows 5-11, in attribute inputBox.
void DrawPromptBox(ScreenState& s);

}  // namespace zrvo
