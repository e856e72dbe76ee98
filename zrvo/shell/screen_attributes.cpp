// The two attribute schemes and the choice between them.
#include "zrvo/shell/screen_attributes.h"

namespace zrvo {

// Supplies the two fixed attribute sets that the screens draw with, and picks one of them from the
// number of the text mode.
ScreenAttributes ColourAttributes() {
    return ScreenAttributes{.highlight = 0x30,
                            .inputBox = 0x20,
                            .desktop = 0x1F,
                            .title = 0x1E,
                            .frame = 0x78,
                            .description = 0x5F,
                            .output = 0x30,
                            .progress = 0x0F,
                            .error = 0x4F,
                            .colour = true};
}

// Nearly every field is 0x70, dark on light. The frame is the reverse, 0x07, because unselected
// menu items are drawn in it and have to stand out from the selected item's 0x70.
ScreenAttributes MonochromeAttributes() {
    return ScreenAttributes{.highlight = 0x70,
                            .inputBox = 0x70,
                            .desktop = 0x70,
                            .title = 0x70,
                            .frame = 0x07,
                            .description = 0x70,
                            .output = 0x70,
                            .progress = 0x0F,
                            .error = 0x70,
                            .colour = false};
}

ScreenAttributes ChooseAttributes(uint8_t textMode) {
    // The test lists the monochrome modes, so an unlisted number falls to colour: mode 3 makes
    // this false.
    const bool monochrome = textMode == 0 || textMode == 2 || textMode == 7;
    return monochrome ? MonochromeAttributes() : ColourAttributes();
}

}  // namespace zrvo
