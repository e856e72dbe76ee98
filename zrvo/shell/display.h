// Screen primitives that also update the display: showing the image or part of
// it, fields, single cells, the error line, the drop shadow, the output box,
// the bell, the key reader, and saving and restoring the display around a
// dialogue.
#pragma once

#include <cstdint>
#include <string_view>

#include "zrvo/shell/screen_image.h"

namespace zrvo {

// Key codes as ReadKey gives them: the character, or the scan code x 256.
namespace key {
inline constexpr uint16_t kBackspace = 8;
inline constexpr uint16_t kTab = 9;
inline constexpr uint16_t kEnter = 13;
inline constexpr uint16_t kEscape = 27;
inline constexpr uint16_t kUp = 0x4800;
inline constexpr uint16_t kDown = 0x5000;
inline constexpr uint16_t kLeft = 0x4B00;
inline constexpr uint16_t kRight = 0x4D00;
}  // namespace key

// The suffixes of the error line.
inline constexpr std::string_view kPressKeyToContinue = " PRESS ANY KEY TO CONTINUE.";
inline constexpr std::string_view kPressKeyToAbort = " PRESS ANY KEY TO ABORT.";

// Copies the whole image to the display.
void ShowImage(const ScreenState& s);
// Copies width cells of row y from column x to the display.
void ShowRowSegment(const ScreenState& s, int x, int y, int width);
// Reads the whole display into the image.
void ReadDisplay(ScreenState& s);

// Fills width cells of row y from column x with text1 in attr1, then text2 in
// attr2, then spaces in attr2; what lies beyond the width is dropped. Shows that
// segment.
void WriteField(ScreenState& s, int x, int y, std::string_view text1, uint8_t attr1,
                std::string_view text2, uint8_t attr2, int width);
// Sets one cell and shows it.
void PutCell(ScreenState& s, int x, int y, uint8_t ch, uint8_t attr);
// The message and suffix on row 25 in attribute error, the bell, one key (which
// is discarded), then row 25 as desktop pattern again.
void ShowErrorLine(ScreenState& s, std::string_view message, std::string_view suffix);
// The drop shadow of the box with these corners: two columns left and one row
// down of it, in attribute 0x07, the background pattern turned into blanks.
// Reads the display first and shows the whole image after.
void DrawShadow(ScreenState& s, int left, int top, int right, int bottom);
// The output box at column 7, rows 15-21, with its shadow. Callers then set the
// output window (SetOutputWindow) and write console text into it.
void OpenOutputBox(ScreenState& s);
// The console text window of the output box: columns 9-71, rows 16-20.
void SetOutputWindow();
// The whole screen as the console text window again.
void SetFullScreenWindow();
// BEL to standard output.
void Beep();
// One key: an ordinary key's character code, or an extended key's scan code x 256.
uint16_t ReadKey();
// The cursor on the screen (1-based column and row).
void PlaceCursor(int x, int y);
// The cursor out of the way at column 80, row 25.
void ParkCursor();

// A dialogue that writes console text over the screen: SaveDisplay copies the
// display into saved; RestoreDisplay copies it back and re-reads the image.
void SaveDisplay(ScreenState& s);
void RestoreDisplay(ScreenState& s);

}  // namespace zrvo
