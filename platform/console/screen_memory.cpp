// The screen memory and its teletype: how DOS's console output moves over cells.
#include "platform/console/screen_memory.h"

#include <algorithm>
#include <cstring>

namespace platform {

ScreenMemory::ScreenMemory(uint8_t startMode) {
    SetMode(startMode);
}

void ScreenMemory::SetMode(uint8_t newMode) {
    mode = newMode;
    window = Area{};
    attribute = 0x07;
    Clear(window, attribute);
    row = column = 0;
    shape = screen::CursorShape::Normal;
    ++changes;
}

void ScreenMemory::NoteChanged(const Area& area) {
    ++changes;
    if (observer)
        observer->Changed(area.left, area.top, area.right, area.bottom);
}

void ScreenMemory::Clear(const Area& area, uint8_t fill) {
    Fill(area, fill);
    NoteChanged(area);
}

void ScreenMemory::Fill(const Area& area, uint8_t fill) {
    for (int r = area.top; r <= area.bottom; ++r)
        for (int c = area.left; c <= area.right; ++c) {
            uint8_t* cell = CellBytes(r, c);
            cell[0] = ' ';
            cell[1] = fill;
        }
}

void ScreenMemory::ScrollUp(const Area& area, uint8_t fill) {
    const size_t width = static_cast<size_t>(area.right - area.left + 1) * 2;
    for (int r = area.top; r < area.bottom; ++r)
        std::memcpy(CellBytes(r, area.left), CellBytes(r + 1, area.left), width);
    Fill(Area{area.left, area.bottom, area.right, area.bottom}, fill);
    ++changes;
    if (!observer)
        return;
    if (area.left == 0 && area.top == 0 && area.right == kColumns - 1 && area.bottom == kRows - 1)
        observer->Scrolled();
    else
        observer->Changed(area.left, area.top, area.right, area.bottom);
}

void ScreenMemory::WriteConsole(std::string_view bytes) {
    Teletype(bytes, window, true);
}

void ScreenMemory::WriteStdout(std::string_view bytes) {
    Teletype(bytes, Area{}, false);
}

void ScreenMemory::Teletype(std::string_view bytes, const Area& area, bool ownAttribute) {
    if (bytes.empty())
        return;
    ++changes;
    // A cursor placed outside the area starts from the nearest cell inside it.
    row = std::clamp(row, area.top, area.bottom);
    column = std::clamp(column, area.left, area.right);
    const uint8_t scrollFill = ownAttribute ? attribute : 0x07;
    auto lineFeed = [&] {
        if (row < area.bottom)
            ++row;
        else
            ScrollUp(area, scrollFill);
    };
    auto put = [&](uint8_t c) {
        uint8_t* cell = CellBytes(row, column);
        cell[0] = c;
        if (ownAttribute)
            cell[1] = attribute;
        if (observer)
            observer->Put(row, column, c);
        if (column < area.right) {
            ++column;
        } else {
            column = area.left;
            lineFeed();
        }
    };
    for (char raw : bytes) {
        const auto c = static_cast<uint8_t>(raw);
        switch (c) {
            case 0x07:
                ++bells;
                if (observer)
                    observer->Bell();
                break;
            case 0x08:
                if (column > area.left)
                    --column;
                break;
            case 0x09:
                // DOS expands a tab to spaces up to the next eighth column.
                do
                    put(' ');
                while ((column - area.left) % 8 != 0);
                break;
            case 0x0A:
                lineFeed();
                break;
            case 0x0D:
                column = area.left;
                break;
            default:
                put(c);
                break;
        }
    }
}

}  // namespace platform
