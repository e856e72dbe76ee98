// Item boxes and selection keys of the menu screens.
#include "zrvo/shell/menu_boxes.h"

#include "zrvo/shell/display.h"

namespace zrvo::shell {

// Draws item boxes and pane text into the image, which the caller must then show, and turns keys
// into item characters for the menu loops. The width comes from the first label alone, so a second
// label should be equally long: with 22 characters the frame spans x + 1 to x + 24, and blanks at
// x and x + 25 make 26 cells.
void DrawItemBox(ScreenState& s, int x, const MenuItemBox& box, uint8_t attr) {
    const int width = static_cast<int>(box.label.size());
    const int bottom = box.top + (box.secondLabel.empty() ? 2 : 3);
    for (int y = box.top; y <= bottom; ++y) {
        FillCells(s, x, y, 1, ' ', attr);
        FillCells(s, x + width + 3, y, 1, ' ', attr);
    }
    DrawBox(s, x + 1, box.top, x + width + 2, bottom, attr);
    WriteString(s, x + 2, box.top + 1, box.label, attr);
    if (!box.secondLabel.empty())
        WriteString(s, x + 2, box.top + 2, box.secondLabel, attr);
}

void WriteDescription(ScreenState& s, int x, int top,
                      std::initializer_list<std::string_view> lines) {
    int y = top;
    for (std::string_view line : lines)
        WriteString(s, x, y++, line, s.attributes.description);
}

char SelectItem(uint16_t key, char current, char last) {
    switch (key) {
        case key::kRight:
        case key::kDown:
        case key::kTab:
            return current == last ? '1' : static_cast<char>(current + 1);
        case key::kLeft:
        case key::kUp:
            return current == '1' ? last : static_cast<char>(current - 1);
        default:
            // Extended keys are 0x100 or more, far above any digit, so this comparison also
            // rejects those not named above.
            if (key >= '1' && key <= static_cast<uint16_t>(last))
                return static_cast<char>(key);
            return 0;
    }
}

}  // namespace zrvo::shell
