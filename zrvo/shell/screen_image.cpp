// Drawing into the screen image: cells, mark-up, boxes and the fixed parts of
// the menu screens.
#include "zrvo/shell/screen_image.h"

#include <string>

#include "zrvo/shell/key_hints.h"
#include "zrvo/shell/product_settings.h"

namespace zrvo {

namespace {

// Builds the menu screens cell by cell in the image in memory. Strings, fills, mark-up and boxes
// all end in PutImageCell, which drops a cell before column 1 or row 1 or past the image's end. It
// does not clip at column 80: column 81 of row 1 has offset 160, the first cell of row 2, so
// callers must keep to the row. The larger parts are painted over one another, so the later call
// wins.
void PutImageCell(ScreenState& s, int x, int y, uint8_t ch, uint8_t attr) {
    if (x < 1 || y < 1)
        return;
    const size_t offset = CellOffset(x, y);
    if (offset + 1 >= s.image.size())
        return;
    s.image[offset] = ch;
    s.image[offset + 1] = attr;
}

// One line of a box: the left corner or side, count fill characters, the right one.
void BoxLine(ScreenState& s, int x, int y, uint8_t left, int count, uint8_t fill, uint8_t right,
             uint8_t attr) {
    PutImageCell(s, x, y, left, attr);
    FillCells(s, x + 1, y, count, fill, attr);
    PutImageCell(s, x + 1 + count, y, right, attr);
}

}  // namespace

void WriteString(ScreenState& s, int x, int y, std::string_view text, uint8_t attr) {
    for (char c : text) {
        if (c == '\0')
            break;
        PutImageCell(s, x++, y, static_cast<uint8_t>(c), attr);
    }
}

void FillCells(ScreenState& s, int x, int y, int count, uint8_t ch, uint8_t attr) {
    for (int i = 0; i < count; ++i)
        PutImageCell(s, x + i, y, ch, attr);
}

void WriteMarkup(ScreenState& s, int x, int y, std::string_view markup) {
    uint8_t attr = 0x07;
    int cells = 0;
    // Counts cells apart from bytes, since a switch and its attribute take up no column and must
    // not use up the 80.
    for (size_t i = 0; i < markup.size() && markup[i] != '\0' && cells < kScreenColumns; ++i) {
        if (markup[i] == kAttributeSwitch) {
            // Steps onto the attribute byte here, past the loop's NUL test, so an attribute of 0
            // is taken as a value and not as the end.
            if (++i == markup.size())
                break;
            attr = static_cast<uint8_t>(markup[i]);
            continue;
        }
        PutImageCell(s, x + cells, y, static_cast<uint8_t>(markup[i]), attr);
        ++cells;
    }
}

void DrawBox(ScreenState& s, int left, int top, int right, int bottom, uint8_t attr) {
    using namespace cp437;
    // Corners are not counted: columns 7 to 75 give 67 inside and 69 in all.
    const int inside = right - left - 1;
    BoxLine(s, left, top, kTopLeft, inside, kHorizontal, kTopRight, attr);
    for (int y = top + 1; y < bottom; ++y)
        BoxLine(s, left, y, kVertical, inside, ' ', kVertical, attr);
    BoxLine(s, left, bottom, kBottomLeft, inside, kHorizontal, kBottomRight, attr);
}

void FillDesktop(ScreenState& s) {
    for (int y = 1; y <= kScreenRows; ++y)
        FillCells(s, 1, y, kScreenColumns, cp437::kLightShade, s.attributes.desktop);
}

void DrawTitleBar(ScreenState& s) {
    using namespace cp437;
    // The text fills columns 11 to 71, right up to the blank at 72; resize pads a short title and
    // cuts a long one.
    constexpr size_t kTitleWidth = 61;
    std::string title(settings::kProgramTitle);
    title += "  ";
    title += settings::kMakersNotice;
    title.resize(kTitleWidth, ' ');

    const uint8_t attr = s.attributes.title;
    PutImageCell(s, 1, 1, ' ', attr);
    PutImageCell(s, 2, 1, kTopLeft, attr);
    FillCells(s, 3, 1, 6, kHorizontal, attr);
    FillCells(s, 9, 1, 2, ' ', attr);
    WriteString(s, 11, 1, title, attr);
    PutImageCell(s, 72, 1, ' ', attr);
    FillCells(s, 73, 1, 6, kHorizontal, attr);
    PutImageCell(s, 79, 1, kTopRight, attr);
    PutImageCell(s, 80, 1, ' ', attr);

    PutImageCell(s, 1, 2, ' ', attr);
    // The right corner lands at 2 + 1 + 76 = 79, under the one in row 1.
    BoxLine(s, 2, 2, kBottomLeft, 76, kHorizontal, kBottomRight, attr);
    PutImageCell(s, 80, 2, ' ', attr);
}

void DrawMainFrame(ScreenState& s) {
    DrawBox(s, s.layout.frameLeft, 4, s.layout.frameLeft + kMainFrameWidth - 1, 24,
            s.attributes.frame);
}

// Overwrites the top edge that DrawMainFrame draws, so it has to run after it. The pieces add up
// to the frame's width: 1 + 7 + 11 + 32 + 6 + 20 + 1 = 78.
void DrawTitledTopLine(ScreenState& s) {
    using namespace cp437;
    const uint8_t attr = s.attributes.frame;
    int x = s.layout.frameLeft;
    PutImageCell(s, x++, 4, kTopLeft, attr);
    FillCells(s, x, 4, 7, kHorizontal, attr);
    x += 7;
    WriteString(s, x, 4, " Operation ", attr);
    x += 11;
    FillCells(s, x, 4, 32, kHorizontal, attr);
    x += 32;
    WriteString(s, x, 4, " Help ", attr);
    x += 6;
    FillCells(s, x, 4, 20, kHorizontal, attr);
    x += 20;
    PutImageCell(s, x, 4, kTopRight, attr);
}

void DrawDescriptionPane(ScreenState& s) {
    using namespace cp437;
    const int left = s.layout.frameLeft + 32;
    const uint8_t attr = s.attributes.description;
    DrawBox(s, left, 6, left + 42, 21, attr);
    // The heading is centred in the 41 inner columns: 14 of line, 13 of text, 14 of line.
    FillCells(s, left + 1, 6, 14, kHorizontal, attr);
    WriteString(s, left + 15, 6, " Description ", attr);
    FillCells(s, left + 28, 6, 14, kHorizontal, attr);
}

void DrawPromptBox(ScreenState& s) {
    DrawBox(s, 7, 5, 7 + kWideBoxWidth - 1, 11, s.attributes.inputBox);
}

}  // namespace zrvo
