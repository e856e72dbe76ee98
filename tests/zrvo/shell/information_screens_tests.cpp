// The information pages behind main-menu item '4'.
#include <gtest/gtest.h>

#include <string>

#include "shell_machine.h"

namespace {

using namespace zrvo_shell_test;

// The page whose box is highlighted, or 0 for none.
char HighlightedPage(const std::string& screen) {
    // The index turns rows 7, 11 and 15 into '1', '2' and '3'. Column 6 is the cell just left of
    // the label text, which starts at column 7.
    const int labelRows[] = {7, 11, 15};
    for (int i = 0; i < 3; ++i) {
        // This is the colour highlight. The monochrome one is 0x70 and would give 0 here.
        if (CellAttribute(screen, 6, labelRows[i]) == 0x30)
            return static_cast<char>('1' + i);
    }
    return 0;
}

bool IsInformationScreen(const std::string& screen) {
    // The label of the middle box tells this screen from the main menu, which has boxes on the
    // same rows, so a highlight alone would not prove which screen is open.
    return CellText(screen, 7, 11, 17) == "Technical Support";
}

TEST(InformationScreens, EachPage) {
    ShellMachine m("4 ENTER SNAP DOWN SNAP DOWN SNAP ESC ESC");
    EXPECT_EQ(m.Run(), 0);
    ASSERT_EQ(m->Snapshots().size(), 3u);
    for (int i = 0; i < 3; ++i)
        ExpectGoldenScreen(std::string("information_page_") + char('1' + i),
                           m->Snapshots()[static_cast<size_t>(i)]);
}

TEST(InformationScreens, KeysSelectPagesAndWrap) {
    struct Case {
        const char* keys;
        char page;
    };
    const Case cases[] = {
        {"RIGHT", '2'}, {"3 RIGHT", '1'}, {"3 DOWN", '1'}, {"3 TAB", '1'},   {"LEFT", '3'},
        {"UP", '3'},    {"2", '2'},       {"3 4", '3'},    {"2 ENTER", '2'}, {"x F1", '1'},
    };
    for (const Case& c : cases) {
        // SNAP comes after the case's keys, then one ESC leaves the page and one ends the program.
        // With "3 RIGHT" the highlight goes to page 3 and wraps to '1'; in "3 4" the 4 names no
        // page, so '3' stays.
        ShellMachine m(std::string("4 ENTER ") + c.keys + " SNAP ESC ESC");
        EXPECT_EQ(m.Run(), 0) << c.keys;
        ASSERT_EQ(m->Snapshots().size(), 1u) << c.keys;
        // ENTER and other keys leave the screen open.
        EXPECT_TRUE(IsInformationScreen(m->Snapshots()[0])) << c.keys;
        EXPECT_EQ(HighlightedPage(m->Snapshots()[0]), c.page) << c.keys;
    }
}

TEST(InformationScreens, AlwaysOpenOnPageOne) {
    // ESC returns to the menu with item 4 still selected, so the bare ENTER opens the pages again.
    // The second snapshot would show '3' if the page had been remembered.
    ShellMachine m("4 ENTER 3 ESC SNAP ENTER SNAP ESC ESC");
    EXPECT_EQ(m.Run(), 0);
    ASSERT_EQ(m->Snapshots().size(), 2u);
    EXPECT_FALSE(IsInformationScreen(m->Snapshots()[0]));  // back in the main menu
    EXPECT_EQ(HighlightedPage(m->Snapshots()[1]), '1');
}

}  // namespace
