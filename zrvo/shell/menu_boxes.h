// The item boxes of the menu screens: a space, a single-line box around one or
// two labels, a space; and the selection keys those menus share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "zrvo/shell/screen_image.h"

namespace zrvo::shell {

struct MenuItemBox {
    int top;  // the box's top line; its labels follow, then the bottom line
    std::string_view label;
    std::string_view secondLabel = {};  // empty for a one-line box
};

// Draws the box at column x: every line is the labels' width + 4 cells.
void DrawItemBox(ScreenState& s, int x, const MenuItemBox& box, uint8_t attr);

// Writes description lines from row top at column x, one a row (an empty
// view leaves its row as it is).
void WriteDescription(ScreenState& s, int x, int top,
                      std::initializer_list<std::string_view> lines);

// The item a menu key selects among items '1' to last, or 0 when the key does
// not move the selection.
char SelectItem(uint16_t key, char current, char last);

}  // namespace zrvo::shell
