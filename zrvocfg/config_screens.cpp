// The main screen: the banner rows with the four tabs, the logo, the
// description box; the main menu that moves between the tabs; the question boxes.
#include "zrvocfg/config_screens.h"

#include <array>
#include <string>

#include "platform/console.h"
#include "platform/screen.h"
#include "zrvo/shell/display.h"

namespace zrvocfg {

namespace ps = platform::screen;

namespace {

// Runs the configuration's main screen: four tabs in the top rows, with a work area below them
// that the logo, the pages and the question boxes share. Run is the main loop: it moves the
// selection, opens the chosen tab's page on the caller's settings, and returns once Escape has
// been confirmed through Ask. Drawing goes into the one image screen_, and ShowImage follows when
// a group of changes is complete. Because pages and questions paint over the work area, it is
// cleared and redrawn after each. The constructor must come first and End last, as they set up and
// reset the console's state.
constexpr int kTabs = 4;
// The tabs start 19 columns apart: the first covers columns 5 to 19, its shadow column 20, and the
// next begins at 24. The last shadow ends at column 77 of 80.
constexpr int kTabColumns[kTabs] = {5, 24, 43, 62};
constexpr int kTabWidth = 15;
constexpr const char* kTabNames[kTabs] = {"Sensitivity", "Display", "Message", "Exceptions"};

// The first index is the tab, in the order of kTabNames. Unused lines are empty strings, not null,
// because ShowDescription writes all three.
constexpr const char* kDescriptions[kTabs][3] = {
    {" The 'Sensitivity' option allows you to activate/deactivate", " variety of TSR functions.",
     ""},
    {" 'Display' will turn on/off the Zorvo face mark and", " the Zorvo sign on screen.", ""},
    {" Enter your own customized warning message to be displayed", " when Zorvo detects a virus.",
     ""},
    {" If Zorvo conflicts with a file, then list it as an",
     " 'exception file' to avoid being monitored.", ""},
};

constexpr uint8_t kDarkShade = 0xB2;
constexpr uint8_t kLightShade = 0xB0;
constexpr uint8_t kDoubleHorizontal = 0xCD;

// The word ZORVO in block characters, seven rows of 43 columns ('#' a full block).
constexpr const char* kLogo[] = {
    "#######   #####   ######   ##   ##   ##### ", "     ##  ##   ##  ##   ##  ##   ##  ##   ##",
    "    ##   ##   ##  ##   ##  ##   ##  ##   ##", "   ##    ##   ##  ######   ##   ##  ##   ##",
    "  ##     ##   ##  ## ##     ## ##   ##   ##", " ##      ##   ##  ##  ##     ###    ##   ##",
    "#######   #####   ##   ##     #     ##### ",
};
constexpr int kLogoColumn = 13;
constexpr int kLogoRow = 9;
constexpr const char kLogoWord[] = "C o n f i g u r a t i o n";

struct QuestionText {
    const char* text;
    int column;
};

QuestionText TextOf(Question question) {
    switch (question) {
        case Question::Completed:
            return {"  Configuration Completed? (Y/N) ", 22};
        case Question::NotifySensor:
            return {"  Notify Sensor of the change? (Y/N) ", 21};
        case Question::SaveFile:
            break;
    }
    // SaveFile comes here by its break, so the function has a result whatever value it is given.
    return {" Save the changes to the Configuration File? (Y/N) ", 14};
}

std::string Fit(std::string_view text, size_t width) {
    // A longer text is cut and a shorter one padded, so the result always covers exactly width
    // cells.
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

// In these attributes the low four bits are the character's colour and the high four the
// background: 0x3E is yellow on cyan. The initializers must stay in the order in which the fields
// are declared.
constexpr ConfigAttributes kColourAttributes{
    .descriptionTitle = 0x0F,
    .text = 0x70,
    .logo = 0x09,
    .banner = 0x13,
    .descriptionBox = 0x0E,
    .separator = 0x02,
    .tabNormal = 0x03,
    .tabSelected = 0x0E,
    .tabOpened = 0x3E,
    .sensitivityPage = 0x30,
    .sensitivityLabels = 0x3F,
    .sensitivitySelection = 0x3C,
    .sensitivityLit = 0x3E,
    .exceptionsPage = 0x30,
    .exceptionsSlots = 0x3F,
    .exceptionsTitle = 0x3F,
    .exceptionsNames = 0x3E,
    .exceptionsLit = 0x3E,
    .messageFrame = 0x1B,
    .messageBox = 0x1F,
    .displayPage = 0x30,
    .displayLabels = 0x3F,
    .displaySelection = 0x3C,
    .displayLit = 0x3E,
    .descriptionLines = 0x0A,
    .question = 0x4F,
};

constexpr ConfigAttributes kMonochromeAttributes{
    .descriptionTitle = 0x0F,
    .text = 0x07,
    .logo = 0x07,
    .banner = 0x07,
    .descriptionBox = 0x07,
    .separator = 0x07,
    .tabNormal = 0x07,
    .tabSelected = 0x0F,
    .tabOpened = 0x70,
    .sensitivityPage = 0x07,
    .sensitivityLabels = 0x0F,
    .sensitivitySelection = 0x0F,
    .sensitivityLit = 0x0F,
    .exceptionsPage = 0x07,
    .exceptionsSlots = 0x07,
    .exceptionsTitle = 0x0F,
    .exceptionsNames = 0x0F,
    .exceptionsLit = 0x87,
    .messageFrame = 0x07,
    .messageBox = 0x0F,
    .displayPage = 0x07,
    .displayLabels = 0x0F,
    .displaySelection = 0x0F,
    .displayLit = 0x0F,
    .descriptionLines = 0x07,
    .question = 0x4F,
};

}  // namespace

ConfigAttributes ChooseConfigAttributes(uint8_t textMode) {
    // Any mode not named here gets the colour set.
    const bool mono =
        textMode == ps::kModeBw40 || textMode == ps::kModeBw80 || textMode == ps::kModeMono;
    return mono ? kMonochromeAttributes : kColourAttributes;
}

ConfigScreens::ConfigScreens() : colours_(ChooseConfigAttributes(ps::TextMode())) {
    ps::SetFullScreen(true);
    ps::SetWindow(ps::kWholeScreen);
    ps::SetAttribute(0x07);
    ps::ClearWindow();
    ps::SetCursorShape(ps::CursorShape::Hidden);
    // The image is read after the window has been cleared, so it starts from a blank screen and
    // not from what stood there before.
    zrvo::ReadDisplay(screen_);
}

void ConfigScreens::ClearWorkArea() {
    // This changes only the image; the caller draws what comes next and then shows both together.
    // Rows 1 to 5 with the tabs are left alone.
    for (int y = 6; y <= 25; ++y)
        zrvo::FillCells(screen_, 1, y, 80, ' ', colours_.logo);
}

void ConfigScreens::DrawTab(int tab, TabLook look) {
    const int left = kTabColumns[tab];
    const uint8_t attr = look == TabLook::Normal     ? colours_.tabNormal
                         : look == TabLook::Selected ? colours_.tabSelected
                                                     : colours_.tabOpened;
    // The frame takes rows 2 to 4 and 15 columns; the label goes over its blank middle row and so
    // comes second.
    DrawDoubleFrame(screen_, left, 2, kTabWidth, 3, attr);
    zrvo::WriteString(screen_, left + 2, 3, kTabNames[tab], attr);
    // The shadow is one column to the right on rows 3 and 4 and a strip on row 5, shifted by one
    // column. For the first tab that is column 20 and columns 6 to 20. An opened tab gets the same
    // dark shade character that fills the banner.
    const uint8_t shade = look == TabLook::Opened ? kDarkShade : kLightShade;
    zrvo::FillCells(screen_, left + kTabWidth, 3, 1, shade, colours_.tabNormal);
    zrvo::FillCells(screen_, left + kTabWidth, 4, 1, shade, colours_.tabNormal);
    zrvo::FillCells(screen_, left + 1, 5, kTabWidth, shade, colours_.tabNormal);
    zrvo::ShowImage(screen_);
}

void ConfigScreens::DrawLogo() {
    int row = kLogoRow;
    for (const char* line : kLogo) {
        std::string cells(line);
        for (char& c : cells)
            if (c == '#')
                c = '\xDB';
        zrvo::WriteString(screen_, kLogoColumn, row++, cells, colours_.logo);
    }
    // The word is centred under the logo: with 43 columns against 25 characters (sizeof less the
    // ending zero) the offset is 9, so it starts at column 22, on row 17.
    const int width = static_cast<int>(std::char_traits<char>::length(kLogo[0]));
    const int wordLength = static_cast<int>(sizeof kLogoWord - 1);
    zrvo::WriteString(screen_, kLogoColumn + (width - wordLength) / 2, kLogoRow + 8, kLogoWord,
                      colours_.logo);
}

void ConfigScreens::DrawSeparator() {
    zrvo::FillCells(screen_, 1, 6, 80, kDoubleHorizontal, colours_.separator);
}

void ConfigScreens::DrawDescriptionBox() {
    zrvo::DrawBox(screen_, 7, 21, 76, 25, colours_.descriptionBox);
    // The title replaces part of the box's top edge, so the box has to be drawn first.
    zrvo::WriteString(screen_, 9, 21, " Description ", colours_.descriptionTitle);
}

void ConfigScreens::ShowDescription(int tab) {
    for (int line = 0; line < 3; ++line)
        zrvo::WriteString(screen_, 9, 22 + line, Fit(kDescriptions[tab][line], 65),
                          colours_.descriptionLines);
    zrvo::ShowImage(screen_);
}

void ConfigScreens::DrawMainScreen() {
    // Backgrounds go first: the tabs are drawn onto the banner rows, and the logo and description
    // box onto the blank rows.
    for (int y = 1; y <= 5; ++y)
        zrvo::FillCells(screen_, 1, y, 80, kDarkShade, colours_.banner);
    DrawSeparator();
    for (int y = 7; y <= 25; ++y)
        zrvo::FillCells(screen_, 1, y, 80, ' ', colours_.logo);
    // All tabs are drawn as normal, so the caller has to mark the selected one again afterwards.
    for (int tab = 0; tab < kTabs; ++tab)
        DrawTab(tab, TabLook::Normal);
    DrawLogo();
    DrawDescriptionBox();
    zrvo::ShowImage(screen_);
    ps::SetAttribute(colours_.text);
}

void ConfigScreens::Run(SensorSettings& settings) {
    DrawMainScreen();
    int selected = 0;
    DrawTab(selected, TabLook::Selected);
    for (;;) {
        ShowDescription(selected);
        const uint16_t key = zrvo::ReadKey();
        // Escape is handled before the tab is redrawn as normal. After an N the tab therefore
        // still looks selected, and the loop's start writes the description that the question box
        // covered.
        if (key == zrvo::key::kEscape) {
            if (Ask(Question::Completed))
                return;
            continue;
        }
        // The old tab loses its highlight before the selection moves, and the loop's last line
        // highlights the new one. With a key that does nothing here, the same tab just gets it
        // back.
        DrawTab(selected, TabLook::Normal);
        if (key == zrvo::key::kLeft) {
            // kTabs is added so that the step left from tab 0 gives (0 + 4 - 1) % 4 = 3 instead of
            // a negative index.
            selected = (selected + kTabs - 1) % kTabs;
        } else if (key == zrvo::key::kRight) {
            selected = (selected + 1) % kTabs;
        } else if (key == zrvo::key::kEnter) {
            DrawTab(selected, TabLook::Opened);
            ClearWorkArea();
            // The case numbers follow the order of kTabNames; the default stands for tab 3,
            // Exceptions.
            switch (selected) {
                case 0:
                    RunSensitivityPage(settings);
                    break;
                case 1:
                    RunDisplayPage(settings);
                    break;
                case 2:
                    RunMessagePage(settings);
                    break;
                default:
                    RunExceptionsPage(settings);
                    break;
            }
            ClearWorkArea();
            DrawMainScreen();
        }
        DrawTab(selected, TabLook::Selected);
    }
}

bool ConfigScreens::Ask(Question question) {
    const QuestionText q = TextOf(question);
    const int length = static_cast<int>(std::char_traits<char>::length(q.text));
    // The box reaches two columns past the text on each side and has the text on its middle row.
    // For the question about completion, 33 characters from column 22, that is columns 20 to 57,
    // with the answer at column 55.
    zrvo::DrawBox(screen_, q.column - 2, 10, q.column + length + 2, 14, colours_.question);
    zrvo::WriteString(screen_, q.column, 12, q.text, colours_.question);
    zrvo::ShowImage(screen_);
    const int answer = q.column + length;
    ps::SetCursorShape(ps::CursorShape::Normal);
    char reply = 0;
    while (reply != 'Y' && reply != 'N') {
        // The cursor returns to the same cell for each try, so a wrong character is replaced by
        // the next one and does not push the answer along.
        zrvo::PlaceCursor(answer, 12);
        const uint16_t key = zrvo::ReadKey();
        if (key == 0 || key > 0xFF)
            continue;  // an extended key echoes nothing
        const char c = static_cast<char>(key);
        zrvo::PutCell(screen_, answer, 12, static_cast<uint8_t>(c), colours_.question);
        // Small letters are raised first, so y and n are accepted too. Any other character leaves
        // the loop running.
        reply = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    ps::SetCursorShape(ps::CursorShape::Hidden);
    // The box is removed by rebuilding the work area. The description's text is not put back here;
    // Run writes it when it goes on.
    ClearWorkArea();
    // Row 6 is in the work area: without it the main screen would go on
    // with no line under its tabs.
    DrawSeparator();
    DrawLogo();
    DrawDescriptionBox();
    zrvo::ShowImage(screen_);
    return reply == 'Y';
}

void ConfigScreens::End() {
    // Attribute and window are set before the clearing, so that the whole screen is left blank in
    // 0x07, light grey on black, with a visible cursor.
    ps::SetCursorShape(ps::CursorShape::Normal);
    ps::SetAttribute(0x07);
    ps::SetWindow(ps::kWholeScreen);
    ps::ClearWindow();
}

}  // namespace zrvocfg
