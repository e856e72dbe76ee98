// The screen primitives: attribute schemes, layout, key-hint lines, and the
// primitives that show what they draw, as whole screens.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/screen.h"
#include "shell_machine.h"
#include "zrvo/shell/display.h"
#include "zrvo/shell/key_hints.h"

namespace {

using namespace zrvo;
using zorvo::testing::TestMachine;
using zrvo_shell_test::CellAttribute;
using zrvo_shell_test::ExpectGoldenScreen;

TEST(ScreenAttributes, MonochromeModesTakeReverseVideoExceptFrameAndProgress) {
    for (uint8_t mode = 0; mode <= 7; ++mode) {
        const ScreenAttributes a = ChooseAttributes(mode);
        // Modes 0 and 2 are the colourless 40 and 80 column text modes and 7 is the monochrome
        // adapter's. For the other modes in the loop only the colour flag is checked; the full
        // colour scheme is checked once, for mode 3.
        const bool monochrome = mode == 0 || mode == 2 || mode == 7;
        EXPECT_EQ(a.colour, !monochrome) << "mode " << int{mode};
        if (!monochrome)
            continue;
        for (uint8_t role :
             {a.highlight, a.inputBox, a.desktop, a.title, a.description, a.output, a.error})
            EXPECT_EQ(role, 0x70) << "mode " << int{mode};
        EXPECT_EQ(a.frame, 0x07);
        EXPECT_EQ(a.progress, 0x0F);
    }
    const ScreenAttributes c = ChooseAttributes(3);
    EXPECT_EQ((std::array<uint8_t, 9>{c.highlight, c.inputBox, c.desktop, c.title, c.frame,
                                      c.description, c.output, c.progress, c.error}),
              (std::array<uint8_t, 9>{0x30, 0x20, 0x1F, 0x1E, 0x78, 0x5F, 0x30, 0x0F, 0x4F}));
}

TEST(ScreenLayout, ComesFromTheLengthsOfTheBoxesAndLabels) {
    // The columns are worked out from text lengths, so a changed label or box can move them. These
    // numbers show such a shift before the golden screens do.
    const ScreenLayout layout = ComputeLayout();
    EXPECT_EQ(layout.frameLeft, 2);
    EXPECT_EQ(layout.messageWidth, 57);
    EXPECT_EQ(layout.formInputColumn, 45);
    EXPECT_EQ(layout.installInputColumn, 37);
    EXPECT_EQ(layout.uninstallInputColumn, 39);
    EXPECT_EQ(layout.installAnswerColumn, 40);
}

// A key-hint line as cells: its text, and per cell 'K' for a key name's attribute
// and 'a' for an action's.
struct HintCells {
    std::string text;
    std::string kinds;
};

// The line is written into row 1 of a fresh image and read back cell by cell. Any attribute other
// than keyAttr counts as 'a', so the caller has to check the action attribute separately.
HintCells ExpandHint(KeyHint line, bool colour, uint8_t keyAttr) {
    ScreenState s;
    WriteMarkup(s, 1, 1, KeyHintMarkup(line, colour));
    HintCells cells;
    // A zero character marks the first cell not written, since a fresh image holds zeros. Spaces
    // inside the hint are not zero and do not end the loop.
    for (int x = 1; x <= kScreenColumns && s.image[CellOffset(x, 1)] != 0; ++x) {
        cells.text += static_cast<char>(s.image[CellOffset(x, 1)]);
        cells.kinds += s.image[CellOffset(x, 1) + 1] == keyAttr ? 'K' : 'a';
    }
    return cells;
}

TEST(KeyHints, EachLineShowsTheSameTextInBothVariants) {
    struct Case {
        KeyHint line;
        uint8_t colourKey, colourAction;
        const char* text;
        const char* kinds;
    };
    // Each letter in kinds stands for one cell of text: "ESC" gives KKK and "-Exit " gives six
    // a's, its space included. The space inside "CTRL C" belongs to the key name, so that name
    // gives six K's.
    const Case cases[] = {
        {KeyHint::Menu, 0x74, 0x70, "ESC-Exit TAB-Next Entry ENTER-Execute",
         "KKKaaaaaaKKKaaaaaaaaaaaaKKKKKaaaaaaaa"},
        {KeyHint::Info, 0x74, 0x70, "ESC-Exit TAB-Next Entry", "KKKaaaaaaKKKaaaaaaaaaaa"},
        {KeyHint::Form, 0x24, 0x20, "ESC-Exit TAB-Next Entry ENTER-Execute CTRL C-Break Scan",
         "KKKaaaaaaKKKaaaaaaaaaaaaKKKKKaaaaaaaaaKKKKKKaaaaaaaaaaa"},
        {KeyHint::Install, 0x24, 0x20, "ESC-Exit ENTER-Execute CTRL C-Break Scan",
         "KKKaaaaaaKKKKKaaaaaaaaaKKKKKKaaaaaaaaaaa"},
        {KeyHint::Uninstall, 0x24, 0x20, "ESC-Exit ENTER-Execute", "KKKaaaaaaKKKKKaaaaaaaa"},
    };
    for (const Case& c : cases) {
        const HintCells colour = ExpandHint(c.line, true, c.colourKey);
        const HintCells mono = ExpandHint(c.line, false, 0x0F);
        EXPECT_EQ(colour.text, c.text);
        EXPECT_EQ(colour.kinds, c.kinds) << c.text;
        EXPECT_EQ(mono.text, c.text);
        EXPECT_EQ(mono.kinds, c.kinds) << c.text;
        // The action cells carry exactly the other attribute of the variant.
        ScreenState s;
        WriteMarkup(s, 1, 1, KeyHintMarkup(c.line, true));
        // Cell 4 is the dash after "ESC", the first action cell in each of these lines; the byte
        // after the character is its attribute.
        EXPECT_EQ(s.image[CellOffset(4, 1) + 1], c.colourAction);
        WriteMarkup(s, 1, 1, KeyHintMarkup(c.line, false));
        EXPECT_EQ(s.image[CellOffset(4, 1) + 1], 0x07);
    }
}

TEST(KeyHints, MarkupFillsAtMostEightyCells) {
    ScreenState s;
    // 100 characters are offered to a row of 80. Cell 80 holds an x and the first cell of row 2 is
    // still 0, so the excess is dropped and not wrapped.
    const std::string markup = "\xFE\x1F" + std::string(100, 'x');
    WriteMarkup(s, 1, 1, markup);
    EXPECT_EQ(s.image[CellOffset(80, 1)], 'x');
    EXPECT_EQ(s.image[CellOffset(1, 2)], 0);
}

// Runs body as a program on a colour test machine and returns the final screen file.
template <typename Body>
std::string ScreenAfter(TestMachine& machine, Body body) {
    // The desktop is filled in before body runs, but bodies call ShowImage themselves, as some
    // primitives must be tried on a screen that is already shown. The screen file is read after
    // the program has ended.
    machine.Run([&](std::string_view) {
        ScreenState s;
        platform::screen::SetFullScreen(true);
        FillDesktop(s);
        body(s);
        return 0;
    });
    return machine.ScreenFile();
}

TEST(WriteField, DropsWhatPassesTheWidthAndPadsWithSpacesInTheSecondAttribute) {
    TestMachine machine("C");
    const std::string screen = ScreenAfter(machine, [](ScreenState& s) {
        ShowImage(s);
        // The texts have 32 and 43 characters, 75 against a width of 57. The first fits whole and
        // the second keeps 25 cells, up to the R of "RUNS".
        WriteField(s, 12, 3, "SCANNING FOR KNOWN VIRUSES .....", 0x0F,
                   " AND A SECOND TEXT THAT RUNS PAST THE WIDTH", 0x4F, 57);
        // With both texts empty the field is 57 spaces in the second attribute, which is how a
        // field is cleared. The next call pads its 15 characters with 42 such spaces.
        WriteField(s, 12, 5, "", 0x0F, "", 0x20, 57);
        WriteField(s, 12, 7, "FIRST TEXT ONLY", 0x0F, "", 0x30, 57);
        // A width of 8 cuts the first text to "A WIDTH " and leaves no cell for the second.
        WriteField(s, 12, 9, "A WIDTH SHORTER THAN THE FIRST TEXT", 0x0F, "SECOND", 0x30, 8);
    });
    ExpectGoldenScreen("write_field", screen);
}

TEST(DrawShadow, BlanksTheBackgroundPatternAndKeepsText) {
    TestMachine machine("C");
    const std::string screen = ScreenAfter(machine, [](ScreenState& s) {
        // The text is written before the box and its shadow, so that the shadow falls on something
        // besides the background pattern.
        WriteString(s, 3, 9, "TEXT UNDER THE SHADOW STAYS", 0x1E);
        DrawBox(s, 7, 4, 40, 8, 0x20);
        WriteString(s, 9, 6, "A BOX WITH ITS SHADOW", 0x20);
        ShowImage(s);
        // The shadow takes the same four numbers as the box and comes after ShowImage, because it
        // is drawn on the screen already shown.
        DrawShadow(s, 7, 4, 40, 8);
    });
    ExpectGoldenScreen("shadow", screen);
}

TEST(OpenOutputBox, DrawsTheBoxAndItsShadowAndOutputWrapsInItsWindow) {
    TestMachine machine("C");
    const std::string screen = ScreenAfter(machine, [](ScreenState& s) {
        ShowImage(s);
        OpenOutputBox(s);
        // Window and attribute are set before printing, because the console text takes its
        // wrapping and its colour from them.
        SetOutputWindow();
        platform::screen::SetAttribute(s.attributes.output);
        platform::console::ConsolePrintf(
            "%s\n\r%s", "Scanning C:\\",
            "A line long enough to wrap at the right edge of the output window, inside.");
    });
    ExpectGoldenScreen("output_box", screen);
}

TEST(ShowErrorLine, ShowsTheMessageUntilAKeyThenTheBackgroundAgain) {
    // An extended key is read whole: the next key read is the one typed after it.
    TestMachine machine("C", "SNAP UP x");
    uint16_t next = 0;
    const std::string after = ScreenAfter(machine, [&next](ScreenState& s) {
        ShowImage(s);
        ShowErrorLine(s, "DRIVE NOT READY,", kPressKeyToAbort);
        next = ReadKey();
    });
    ASSERT_EQ(machine.Snapshots().size(), 1u);
    ExpectGoldenScreen("error_line_before_key", machine.Snapshots()[0]);
    ExpectGoldenScreen("error_line_after_key", after);
    EXPECT_EQ(next, 'x');
    EXPECT_EQ(machine.Stdout(), "\a");
}

TEST(ShowErrorLine, LeavesTheBackgroundRowWhateverTheMessageLength) {
    TestMachine machine("C", "x");
    const std::string screen = ScreenAfter(machine, [](ScreenState& s) {
        ShowImage(s);
        // 120 characters are more than the row holds, so this also shows that clearing the line
        // does not depend on the message's length.
        ShowErrorLine(s, std::string(120, 'M'), kPressKeyToContinue);
    });
    // CellText gives the row as UTF-8, in which the shade character takes three bytes, so the
    // expected text is built from 80 copies and not by a byte count.
    const std::string row25 = zrvo_shell_test::CellText(screen, 1, 25, 80);
    std::string background;
    for (int i = 0; i < 80; ++i)
        background += "\u2591";
    EXPECT_EQ(row25, background);
    EXPECT_EQ(CellAttribute(screen, 80, 25), 0x1F);
}

TEST(SavedScreen, RestoringTheDisplayBringsBackWhatTheDialogueCovered) {
    TestMachine machine("C");
    std::string before;
    const std::string after = ScreenAfter(machine, [&before](ScreenState& s) {
        ShowImage(s);
        before = platform::screen::ScreenFileText();
        SaveDisplay(s);
        DrawPromptBox(s);
        ShowImage(s);
        // Console output goes to the display without passing through the image, so restoring the
        // image alone would leave this text on the screen.
        platform::console::ConsolePrintf("console text over the screen");
        RestoreDisplay(s);
        // The image must be put back too, or the next ShowImage would bring the prompt box back.
        EXPECT_EQ(s.image, s.saved);
    });
    // The cursor line at the end is cut off both texts, because printing has moved the cursor and
    // only characters and attributes are compared.
    EXPECT_EQ(after.substr(0, after.rfind("cursor")), before.substr(0, before.rfind("cursor")));
}

}  // namespace
