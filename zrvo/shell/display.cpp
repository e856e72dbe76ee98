// The display side of the screen primitives, over the platform's text screen.
#include "zrvo/shell/display.h"

#include <algorithm>
#include <span>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/screen.h"

namespace zrvo {

namespace ps = platform::screen;

namespace {

// Keeps a memory image of the 80 by 25 screen and the display in step. Drawing changes the image
// first, then ShowImage or ShowRowSegment copies all or part of it out. ReadDisplay goes the other
// way and replaces the image, so anything drawn but not yet shown is lost by it. SaveDisplay and
// RestoreDisplay share one saved buffer, so a second save before the restore overwrites the first.
constexpr uint8_t kShadowAttribute = 0x07;

// A cell takes two bytes, character then attribute, hence width * 2. The span points into s.image,
// and the caller must have clipped x, y and width beforehand.
std::span<const uint8_t> RowBytes(const ScreenState& s, int x, int y, int width) {
    return std::span<const uint8_t>(s.image).subspan(CellOffset(x, y),
                                                     static_cast<size_t>(width) * 2);
}

void ShadowCell(ScreenState& s, int x, int y) {
    // A box at the left edge has shadow columns off the screen: left = 1 gives columns -1 and 0,
    // which are skipped.
    if (x < 1 || x > kScreenColumns || y < 1 || y > kScreenRows)
        return;
    const size_t offset = CellOffset(x, y);
    if (s.image[offset] == cp437::kLightShade)
        s.image[offset] = ' ';
    s.image[offset + 1] = kShadowAttribute;
}

}  // namespace

void ShowImage(const ScreenState& s) {
    ps::WriteRect(ps::kWholeScreen, s.image);
}

void ShowRowSegment(const ScreenState& s, int x, int y, int width) {
    if (y < 1 || y > kScreenRows || x < 1 || x > kScreenColumns || width < 1)
        return;
    // A segment that starts on the screen is clipped rather than refused: x = 78 with width 10
    // shows 3 cells, columns 78 to 80.
    width = std::min(width, kScreenColumns - x + 1);
    ps::WriteRect(ps::Rect{x, y, x + width - 1, y}, RowBytes(s, x, y, width));
}

void ReadDisplay(ScreenState& s) {
    ps::ReadRect(ps::kWholeScreen, s.image);
}

void WriteField(ScreenState& s, int x, int y, std::string_view text1, uint8_t attr1,
                std::string_view text2, uint8_t attr2, int width) {
    // The field ends at the row's end, so that the image stays what is shown.
    width = std::min(width, kScreenColumns - x + 1);
    // Without a NUL, find gives npos, and the minimum then keeps the whole text.
    text1 = text1.substr(0, std::min(text1.find('\0'), text1.size()));
    text2 = text2.substr(0, std::min(text2.find('\0'), text2.size()));
    int cell = 0;
    for (; cell < width && static_cast<size_t>(cell) < text1.size(); ++cell)
        FillCells(s, x + cell, y, 1, static_cast<uint8_t>(text1[cell]), attr1);
    for (size_t i = 0; cell < width && i < text2.size(); ++cell, ++i)
        FillCells(s, x + cell, y, 1, static_cast<uint8_t>(text2[i]), attr2);
    FillCells(s, x + cell, y, width - cell, ' ', attr2);
    ShowRowSegment(s, x, y, width);
}

void PutCell(ScreenState& s, int x, int y, uint8_t ch, uint8_t attr) {
    FillCells(s, x, y, 1, ch, attr);
    ShowRowSegment(s, x, y, 1);
}

void ShowErrorLine(ScreenState& s, std::string_view message, std::string_view suffix) {
    WriteField(s, 1, kScreenRows, message, s.attributes.error, suffix, s.attributes.error,
               kScreenColumns);
    Beep();
    // The whole key is read, so that an extended key leaves no scan code behind.
    ReadKey();
    FillCells(s, 1, kScreenRows, kScreenColumns, cp437::kLightShade, s.attributes.desktop);
    ShowRowSegment(s, 1, kScreenRows, kScreenColumns);
}

void DrawShadow(ScreenState& s, int left, int top, int right, int bottom) {
    ReadDisplay(s);
    for (int y = top + 1; y <= bottom + 1; ++y) {
        ShadowCell(s, left - 2, y);
        ShadowCell(s, left - 1, y);
    }
    for (int x = left - 1; x <= right - 2; ++x)
        ShadowCell(s, x, bottom + 1);
    ShowImage(s);
}

void OpenOutputBox(ScreenState& s) {
    DrawBox(s, 7, 15, 7 + kWideBoxWidth - 1, 21, s.attributes.output);
    // The box must be on the display before DrawShadow, which starts by reading the display back
    // into the image.
    ShowImage(s);
    DrawShadow(s, 7, 15, 7 + kWideBoxWidth - 1, 21);
}

void SetOutputWindow() {
    ps::SetWindow(ps::Rect{9, 16, 71, 20});
}

void SetFullScreenWindow() {
    ps::SetWindow(ps::kWholeScreen);
}

void Beep() {
    platform::console::WriteStdout("\a");
}

uint16_t ReadKey() {
    const uint8_t first = platform::dos::ReadChar();
    if (first != 0)
        return first;
    // DOS announces an extended key with a zero, and a second read gives its scan code: Up arrives
    // as 0, 0x48 and becomes 0x4800. The low byte stays zero, which tells it from a character.
    return static_cast<uint16_t>(platform::dos::ReadChar() << 8);
}

void PlaceCursor(int x, int y) {
    ps::MoveCursorOnScreen(ps::Position{x, y});
}

void ParkCursor() {
    PlaceCursor(kScreenColumns, kScreenRows);
}

void SaveDisplay(ScreenState& s) {
    ps::ReadRect(ps::kWholeScreen, s.saved);
}

void RestoreDisplay(ScreenState& s) {
    ps::WriteRect(ps::kWholeScreen, s.saved);
    ReadDisplay(s);
}

}  // namespace zrvo
