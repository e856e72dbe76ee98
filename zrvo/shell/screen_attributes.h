// The attribute scheme of the menu program's screens, in its colour and its
// monochrome variant, chosen once from the text mode active at start-up.
#pragma once

#include <cstdint>

namespace zrvo {

// Standard PC text attributes: low nibble foreground, high nibble background.
struct ScreenAttributes {
    uint8_t highlight = 0;    // box of the selected menu item
    uint8_t inputBox = 0;     // drive prompt box, scan setup form, typed values
    uint8_t desktop = 0;      // background pattern on every cell not covered
    uint8_t title = 0;        // title bar, rows 1-2
    uint8_t frame = 0;        // main frame, its titled top line, unselected items
    uint8_t description = 0;  // description pane and its text
    uint8_t output = 0;       // output box, directory window, console text
    uint8_t progress = 0;     // progress fields inside the prompt box
    uint8_t error = 0;        // the error line on row 25
    bool colour = false;      // also selects the colour variant of the key-hint lines
};

ScreenAttributes ColourAttributes();
ScreenAttributes MonochromeAttributes();

// BW40 (0), BW80 (2) and MONO (7) take the monochrome scheme, every other mode colour.
ScreenAttributes ChooseAttributes(uint8_t textMode);

}  // namespace zrvo
