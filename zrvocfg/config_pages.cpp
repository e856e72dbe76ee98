// The four pages of the configuration screens and their switch levers. A lever
// is two cells inside a small frame, with "on" written downwards to its left
// and "off" downwards to its right: on shows the full block first and lights
// "on", off shows it second and lights "off".
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/screen.h"
#include "zrvo/shell/display.h"
#include "zrvocfg/config_screens.h"
#include "zrvocfg/edit_field.h"

namespace zrvocfg {

namespace ps = platform::screen;

// Draws the four settings pages and runs each until the user leaves it. A page paints its frame
// and labels into the shared screen_ image, describes its switches as levers, and then loops over
// keys, redrawing the levers and calling ShowImage after a change. Switches and text fields work
// directly on the caller's SensorSettings, so leaving a page with Escape undoes nothing.
// RunSwitches serves the two pages made only of levers; the exceptions page has its own loop,
// since it moves between one lever and a list of names.
struct ConfigScreens::Lever {
    int column;  // the lever's first cell
    int row;
    uint16_t bit;
    uint8_t page;       // the page's attribute: the frame when not current
    uint8_t selection;  // the frame of the current item
    uint8_t lit;        // the lit word
};

namespace {
// One line of a frame: its left character, inside times fill, its right character.
std::string FrameLine(char left, size_t inside, char fill, char right) {
    // The line starts as inside + 2 fill characters, and the two ends are then replaced, so it is
    // exactly as wide as the frame.
    std::string line(inside + 2, fill);
    line.front() = left;
    line.back() = right;
    return line;
}

constexpr uint8_t kFullBlock = 0xDB;
constexpr uint8_t kLightShade = 0xB0;

bool IsOn(const SensorSettings& settings, uint16_t bit) {
    return (settings.settingsWord & bit) != 0;
}

void Switch(SensorSettings& settings, uint16_t bit, bool on) {
    // The operators work on int, hence the cast back to 16 bits. The other switches in the word
    // keep their state.
    settings.settingsWord =
        static_cast<uint16_t>(on ? settings.settingsWord | bit : settings.settingsWord & ~bit);
}

}  // namespace

// A double-line frame filled with spaces.
void DrawDoubleFrame(zrvo::ScreenState& s, int left, int top, int width, int height, uint8_t attr) {
    // width and height must be at least 2; a smaller width would wrap to a huge size here.
    const size_t inside = static_cast<size_t>(width - 2);
    const int bottom = top + height - 1;
    zrvo::WriteString(s, left, top, FrameLine('\xC9', inside, '\xCD', '\xBB'), attr);
    // The rows between the borders are overwritten with blanks, so a frame must be drawn before
    // the labels and levers that stand in it. With top 2 and height 3 the bottom is row 4, and
    // only row 3 is filled.
    for (int y = top + 1; y < bottom; ++y)
        zrvo::WriteString(s, left, y, FrameLine('\xBA', inside, ' ', '\xBA'), attr);
    zrvo::WriteString(s, left, bottom, FrameLine('\xC8', inside, '\xCD', '\xBC'), attr);
}

void ConfigScreens::DrawLever(const Lever& lever, bool on, bool selected) {
    const int x = lever.column;
    const int y = lever.row;
    // The frame's colour marks the current item only; whether the switch is on shows in the two
    // cells and the lit word.
    const uint8_t frame = selected ? lever.selection : lever.page;
    // With its words a lever takes columns x - 2 to x + 3 and rows y - 1 to y + 1. At column 64,
    // row 5 that is columns 62 to 67 and rows 4 to 6, so levers need at least three rows from one
    // to the next.
    zrvo::WriteString(screen_, x - 1, y - 1, "\xDA\xC4\xC4\xBF", frame);
    zrvo::WriteString(screen_, x - 1, y, "\xB3", frame);
    zrvo::WriteString(screen_, x + 2, y, "\xB3", frame);
    zrvo::WriteString(screen_, x - 1, y + 1, "\xC0\xC4\xC4\xD9", frame);
    zrvo::FillCells(screen_, x, y, 1, on ? kFullBlock : kLightShade, lever.page);
    zrvo::FillCells(screen_, x + 1, y, 1, on ? kLightShade : kFullBlock, lever.page);
    // Both words are redrawn each time, one lit and the other in the page's colour, so the word
    // lit before goes dark when the switch changes.
    const uint8_t onAttr = on ? lever.lit : lever.page;
    const uint8_t offAttr = on ? lever.page : lever.lit;
    zrvo::FillCells(screen_, x - 2, y - 1, 1, 'o', onAttr);
    zrvo::FillCells(screen_, x - 2, y, 1, 'n', onAttr);
    zrvo::FillCells(screen_, x + 3, y - 1, 1, 'o', offAttr);
    zrvo::FillCells(screen_, x + 3, y, 1, 'f', offAttr);
    zrvo::FillCells(screen_, x + 3, y + 1, 1, 'f', offAttr);
}

void ConfigScreens::RunSwitches(SensorSettings& settings, const Lever* levers, int count) {
    // count must be at least 1: the first lever is the current one, and the steps below divide by
    // count.
    int current = 0;
    auto drawAll = [&] {
        for (int i = 0; i < count; ++i)
            DrawLever(levers[i], IsOn(settings, levers[i].bit), i == current);
        zrvo::ShowImage(screen_);
    };
    drawAll();
    for (;;) {
        const uint16_t key = zrvo::ReadKey();
        if (key == zrvo::key::kEscape)
            return;
        // Adding count before taking the remainder keeps the index from going negative: Up on the
        // first of 7 levers gives (0 + 7 - 1) % 7 = 6, the last.
        if (key == zrvo::key::kUp)
            current = (current + count - 1) % count;
        else if (key == zrvo::key::kDown)
            current = (current + 1) % count;
        else if (key == zrvo::key::kLeft)
            Switch(settings, levers[current].bit, true);
        else if (key == zrvo::key::kRight)
            Switch(settings, levers[current].bit, false);
        else
            continue;
        drawAll();
    }
}

void ConfigScreens::RunSensitivityPage(SensorSettings& settings) {
    const ConfigAttributes& a = colours_;
    // Label i belongs to bit i of kBits below, so both lists must keep the same order and length.
    // A further switch also needs the 7 raised in the array, the loop and the call, and a taller
    // frame.
    static constexpr const char* kLabels[] = {
        "Low Level Disk I/O Control",
        "Boot Security",
        "Abnormal Memory Resident",
        "Abnormal File Open/Creation",
        "Partition/Boot Sector Write Protect",
        "Floppy Disk Boot Virus Check",
        "Continue Operation Option",
    };
    static constexpr uint16_t kBits[] = {kLowLevelDiskIo,   kBootSecurity,     kAbnormalResident,
                                         kAbnormalFileOpen, kBootWriteProtect, kFloppyBootCheck,
                                         kContinueOperation};
    Lever levers[7];
    // The frame covers rows 3 to 25. The levers stand at rows 5, 8 and so on to 23, and the last
    // one reaches row 24, just above the bottom border.
    DrawDoubleFrame(screen_, 19, 3, 54, 23, a.sensitivityPage);
    for (int i = 0; i < 7; ++i) {
        levers[i] = {
            64, 5 + 3 * i, kBits[i], a.sensitivityPage, a.sensitivitySelection, a.sensitivityLit};
        zrvo::WriteString(screen_, 23, 5 + 3 * i, kLabels[i], a.sensitivityLabels);
    }
    // Row 25 is the frame's bottom border; the key hints are written over it and so must follow
    // the frame.
    zrvo::WriteString(screen_, 23, 25, " [ <- ] Turn on ", a.sensitivityLabels);
    zrvo::WriteString(screen_, 41, 25, " [ -> ] Turn off ", a.sensitivityLabels);
    RunSwitches(settings, levers, 7);
}

void ConfigScreens::RunDisplayPage(SensorSettings& settings) {
    const ConfigAttributes& a = colours_;
    DrawDoubleFrame(screen_, 20, 7, 39, 9, a.displayPage);
    zrvo::WriteString(screen_, 22, 9, "Zorvo Mark ", a.displayLabels);
    zrvo::WriteString(screen_, 22, 13, "Sign On Screen ", a.displayLabels);
    // With rows 9 and 13 the levers cover rows 8 to 10 and 12 to 14, inside the frame's rows 7 to
    // 15.
    const Lever levers[2] = {
        {52, 9, kFaceMark, a.displayPage, a.displaySelection, a.displayLit},
        {52, 13, kSignOnScreen, a.displayPage, a.displaySelection, a.displayLit},
    };
    RunSwitches(settings, levers, 2);
}

void ConfigScreens::RunMessagePage(SensorSettings& settings) {
    const ConfigAttributes& a = colours_;
    DrawDoubleFrame(screen_, 19, 7, 48, 11, a.messageFrame);
    // DrawBox takes two corners, not a width and height as DrawDoubleFrame does. This box spans
    // columns 22 to 63 and rows 10 to 14; its title then replaces part of the top edge.
    zrvo::DrawBox(screen_, 22, 10, 63, 14, a.messageBox);
    zrvo::WriteString(screen_, 24, 10, "Customized Warning Message:", a.messageBox);
    zrvo::ShowImage(screen_);
    zrvo::PlaceCursor(23, 12);
    ps::SetCursorShape(ps::CursorShape::Normal);
    for (;;) {
        // EditField is given no position, so the cursor has to be put back on the field's first
        // cell before each call.
        zrvo::PlaceCursor(23, 12);
        const uint16_t key = EditField(screen_, settings.warningMessage,
                                       static_cast<int>(kMessageSize), false, a.messageBox);
        // Both keys leave the page in the same way. Any other key that ends the edit starts it
        // again on the same text.
        if (key == zrvo::key::kEscape || key == zrvo::key::kEnter)
            break;
    }
    ps::SetCursorShape(ps::CursorShape::Hidden);
}

void ConfigScreens::RunExceptionsPage(SensorSettings& settings) {
    const ConfigAttributes& a = colours_;
    DrawDoubleFrame(screen_, 37, 6, 38, 16, a.exceptionsPage);
    zrvo::WriteString(screen_, 40, 8, "Exception File List", a.exceptionsTitle);
    for (int i = 0; i < static_cast<int>(kExceptionCount); ++i) {
        char slot[24];
        // The slot is 20 characters long and fits the buffer with its ending zero. Its bracket is
        // the seventh character, at column 50, so the name's 12 cells begin at column 51.
        std::snprintf(slot, sizeof slot, "%2d.   [            ]", i + 1);
        zrvo::WriteString(screen_, 44, 11 + i, slot, a.exceptionsSlots);
        // A name may fill all 12 bytes with no zero after it, so the search stops at 12 and does
        // not run into the next bytes.
        std::string name(settings.exceptions[i],
                         std::find(settings.exceptions[i], settings.exceptions[i] + 12, '\0'));
        name.resize(12, ' ');
        zrvo::WriteString(screen_, 51, 11 + i, name, a.exceptionsNames);
    }
    const Lever lever{68, 8, kExceptionCheck, a.exceptionsPage, a.exceptionsSlots, a.exceptionsLit};
    for (;;) {
        // The switch is the current item.
        DrawLever(lever, IsOn(settings, lever.bit), true);
        zrvo::ShowImage(screen_);
        uint16_t key = zrvo::ReadKey();
        if (key == zrvo::key::kEscape)
            return;
        if (key == zrvo::key::kLeft || key == zrvo::key::kRight) {
            Switch(settings, lever.bit, key == zrvo::key::kLeft);
            continue;
        }
        if (key != zrvo::key::kDown)
            continue;
        // The list, from entry 1.
        DrawLever(lever, IsOn(settings, lever.bit), false);
        zrvo::ShowImage(screen_);
        int entry = 0;
        for (;;) {
            zrvo::PlaceCursor(51, 11 + entry);
            key = EditField(screen_, settings.exceptions[entry], 12, true, a.exceptionsNames);
            // Escape in the list leaves the whole page. To get back to the switch, the user
            // presses Up on the first entry.
            if (key == zrvo::key::kEscape) {
                ps::SetCursorShape(ps::CursorShape::Hidden);
                return;
            }
            if (key == zrvo::key::kUp) {
                if (entry == 0)
                    break;
                --entry;
            } else if (entry + 1 < static_cast<int>(kExceptionCount)) {
                ++entry;  // Enter and Down; entry 10 stays
            }
        }
        ps::SetCursorShape(ps::CursorShape::Hidden);
    }
}

}  // namespace zrvocfg
