// EditField: the line editor of the Message and Exceptions pages.
#pragma once

#include <cstdint>
#include <span>

#include "zrvo/shell/screen_image.h"

namespace zrvocfg {

// Edits the text in field (NUL-terminated, or filling the whole field) in place
// from the cursor's screen position, width cells wide, in attribute: Home, End,
// Left, Right, Insert (the block cursor shows insert mode), Delete, Backspace;
// a typed character is taken while the editing position is inside the width
// (upper-cased when upperCase). Returns the key that ended the editing: Enter,
// Esc, Up or Down. A NUL is written only inside the field.
uint16_t EditField(zrvo::ScreenState& screen, std::span<char> field, int width, bool upperCase,
                   uint8_t attribute);

}  // namespace zrvocfg
