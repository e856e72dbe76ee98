// The information pages: updates and upgrades, technical support, and the
// other products, each shown in the description pane of a three-item menu.
#include <array>
#include <string>

#include "zrvo/shell/display.h"
#include "zrvo/shell/key_hints.h"
#include "zrvo/shell/menu_boxes.h"
#include "zrvo/shell/product_settings.h"
#include "zrvo/shell/shell.h"

namespace zrvo::shell {

namespace {

// Runs a three-page menu as a redraw loop that ends on Escape. Each pass repaints the item boxes,
// highlights the current one, writes its page into the pane, shows the image and waits for a key.
// The page is a character from '1' to '3' that serves as index into the box table, as case in
// WritePage and as the current item for SelectItem, so these must stay in the same order. It is a
// local variable, so each call starts on the first page.
const std::array<MenuItemBox, 3> kPages = {{
    {6, " Updates/Upgrades    "},
    {10, " Technical Support   "},
    {14, " Additional Products "},
}};

void WritePage(ScreenState& s, int x, char page) {
    switch (page) {
        case '1': {
            // The description lines are string views, so this string has to live until
            // WriteDescription returns.
            const std::string bulletinBoard =
                "   " + std::string(settings::kBulletinBoardTelephone);
            WriteDescription(s, x, 8,
                             {"           Updates/Upgrades",
                              {},
                              "As a registered Zorvo user, you are",
                              "entitled to a complimentary one-year",
                              "subscription to Vantu's newsletter and",
                              "the following:",
                              {},
                              "1. One year of FREE virus pattern",
                              "   updates from Vantu's 24-hour BBS",
                              bulletinBoard,
                              {},
                              "2. Registered users qualify for",
                              "   discounts on future versions of"});
            break;
        }
        case '2': {
            // The fixed part takes 20 cells and the present number 14, so the line is 34 cells
            // wide. Neither this function nor WriteDescription shortens a longer number.
            const std::string support =
                "support by calling: " + std::string(settings::kSupportTelephone);
            WriteDescription(s, x, 8,
                             {"           Technical Support",
                              {},
                              "Vantu's technical support will provide",
                              "you with courteous and knowledgeable",
                              "assistance.  We offer prompt technical",
                              support});
            break;
        }
        default:
            WriteDescription(s, x, 8,
                             {"          Additional Products",
                              {},
                              "If you would like to receive infor-",
                              "mation on Vantu's LAN or Macintosh",
                              "anti-virus products, please contact",
                              "your local distributor or call",
                              settings::kSupportTelephone});
            break;
    }
}

}  // namespace

void InformationScreens(ShellState& state) {
    ScreenState& s = state.screen;
    const int boxColumn = s.layout.frameLeft + 2;
    // Frame and key hints are drawn once, before the loop, which repaints just the boxes and the
    // pane.
    DrawMainFrame(s);
    WriteMarkup(s, s.layout.frameLeft + 6, 23, KeyHintMarkup(KeyHint::Info, s.attributes.colour));
    ShowImage(s);
    char page = '1';
    for (;;) {
        // Painting all boxes in the plain attribute first removes the old highlight without having
        // to remember which box had it.
        for (const MenuItemBox& box : kPages)
            DrawItemBox(s, boxColumn, box, s.attributes.frame);
        DrawDescriptionPane(s);
        // The character becomes an index: page '2' gives 1, the box whose top is row 10.
        DrawItemBox(s, boxColumn, kPages[static_cast<size_t>(page - '1')], s.attributes.highlight);
        WritePage(s, s.layout.frameLeft + 34, page);

        ShowImage(s);
        ParkCursor();
        const uint16_t key = ReadKey();
        if (key == key::kEscape)
            return;
        // SelectItem gives 0 for a key that selects nothing, and the page then stays as it was.
        if (const char selected = SelectItem(key, page, '3'))
            page = selected;
    }
}

}  // namespace zrvo::shell
