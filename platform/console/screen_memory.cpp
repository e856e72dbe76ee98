// The screen memory and its teletype: how DOS's console output moves over cells.
#include "platform/console/screen_memory.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// The characters the teletype acts on rather than puts into a cell.
constexpr bool IsTeletypeControl(uint8_t c) {
    constexpr uint32_t kControls = 1u << 0x07 | 1u << 0x08 | 1u << 0x09 | 1u << 0x0A | 1u << 0x0D;
    return c < 32 && (kControls >> c & 1) != 0;
}

// Where the run of characters from `from` on that the teletype puts into cells
// ends: at `limit` or at the first control character. Eight bytes are looked
// at together while none of them is below 0x0E, as nearly all text is.
const char* RunEnd(const char* from, const char* limit) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighs = 0x8080808080808080;
    while (limit - from >= 8) {
        uint64_t eight = 0;
        std::memcpy(&eight, from, 8);
        // Non-zero exactly when one of the eight bytes is below 0x0E.
        if (((eight - kOnes * 0x0E) & ~eight & kHighs) != 0)
            break;
        from += 8;
    }
    while (from < limit && !IsTeletypeControl(static_cast<uint8_t>(*from)))
        ++from;
    return from;
}

}  // namespace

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
    // Puts the characters from `from` on into cells until `to`, a control
    // character or the end of the cursor's row, whichever comes first, then
    // wraps if the row is full. Returns where it stopped.
    auto putRow = [&](const char* from, const char* to) {
        const auto room = static_cast<size_t>(area.right - column + 1);
        const char* const limit = from + std::min(room, static_cast<size_t>(to - from));
        const char* const stop = RunEnd(from, limit);
        const auto count = static_cast<size_t>(stop - from);
        uint8_t* const cells = CellBytes(row, column);
        if (ownAttribute) {
            const uint8_t cellAttribute = attribute;
            for (size_t i = 0; i < count; ++i) {
                cells[2 * i] = static_cast<uint8_t>(from[i]);
                cells[2 * i + 1] = cellAttribute;
            }
        } else {
            for (size_t i = 0; i < count; ++i)
                cells[2 * i] = static_cast<uint8_t>(from[i]);
        }
        // A renderer is told of the cells in order, after they hold the characters.
        if (observer)
            for (size_t i = 0; i < count; ++i)
                observer->Put(row, column + static_cast<int>(i), static_cast<uint8_t>(from[i]));
        if (count < room) {
            column = static_cast<uint8_t>(column + count);
        } else {
            column = area.left;
            lineFeed();
        }
        return stop;
    };
    static constexpr char kSpaces[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const char* const end = bytes.data() + bytes.size();
    for (const char* p = bytes.data(); p < end;) {
        const auto c = static_cast<uint8_t>(*p);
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
                // DOS expands a tab to spaces up to the next eighth column of
                // the area, or to its right edge, where the wrap ends it.
                putRow(kSpaces, kSpaces + 8 - (column - area.left) % 8);
                break;
            case 0x0A:
                lineFeed();
                break;
            case 0x0D:
                column = area.left;
                break;
            default:
                // A run of characters is put a row at a time.
                do
                    p = putRow(p, end);
                while (p < end && !IsTeletypeControl(static_cast<uint8_t>(*p)));
                continue;
        }
        ++p;
    }
}

}  // namespace platform
