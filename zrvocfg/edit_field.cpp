// The field editor. The text stays NUL-terminated inside its buffer, except a
// text that fills the buffer whole (the 40-character warning message): no byte
// past the field is ever written.
#include "zrvocfg/edit_field.h"

#include <algorithm>
#include <string>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "zrvo/shell/display.h"

namespace zrvocfg {

namespace {

// The keys with no character carry their scan code in the high byte and zero in the low byte, so
// none of them can equal a typed character, which is at most 0xFF.
constexpr uint16_t kHome = 0x4700;
constexpr uint16_t kEnd = 0x4F00;
constexpr uint16_t kInsert = 0x5200;
constexpr uint16_t kDelete = 0x5300;

// Without a NUL the search stops at the end of the field, so a 40-character message in its 40-byte
// field has length 40.
size_t Length(std::span<const char> field) {
    return static_cast<size_t>(std::find(field.begin(), field.end(), '\0') - field.begin());
}

// The copy has no bound of its own: text must not be longer than field, which EditField ensures
// through limit. Bytes after the written NUL keep their old values.
void Store(std::span<char> field, const std::string& text) {
    std::copy(text.begin(), text.end(), field.begin());
    if (text.size() < field.size())
        field[text.size()] = '\0';
}

}  // namespace

uint16_t EditField(zrvo::ScreenState& screen, std::span<char> field, int width, bool upperCase,
                   uint8_t attribute) {
    namespace ps = platform::screen;
    // Read once, before PlaceCursor moves the cursor; every redraw and cursor position counts from
    // here.
    const ps::Position start = ps::CursorOnScreen();
    // A width of 12 in a 13-byte field gives 12 and leaves a byte for the NUL; 40 in a 40-byte
    // field lets the text fill it.
    const size_t limit = std::min(static_cast<size_t>(width), field.size());
    std::string text(field.data(), std::min(Length(field), limit));
    size_t c = 0;
    bool insert = false;

    auto show = [&] {
        std::string shown = text.substr(0, limit);
        // Padding to the full width blanks the cells of characters that have been erased.
        shown.resize(static_cast<size_t>(width), ' ');
        zrvo::WriteString(screen, start.column, start.row, shown, attribute);
        zrvo::ShowRowSegment(screen, start.column, start.row, width);
    };
    show();
    ps::SetCursorShape(ps::CursorShape::Normal);
    for (;;) {
        zrvo::PlaceCursor(start.column + static_cast<int>(c), start.row);
        const uint16_t key = zrvo::ReadKey();
        switch (key) {
            case zrvo::key::kEnter:
            case zrvo::key::kEscape:
            case zrvo::key::kUp:
            case zrvo::key::kDown:
                // Esc keeps the text just as Enter does; edits are already stored as they are
                // made, so only the returned key differs.
                Store(field, text);
                return key;
            case kHome:
                c = 0;
                continue;
            case kEnd:
                c = text.size();
                continue;
            case zrvo::key::kLeft:
                if (c > 0)
                    --c;
                continue;
            case zrvo::key::kRight:
                if (c < text.size())
                    ++c;
                continue;
            case kInsert:
                insert = !insert;
                ps::SetCursorShape(insert ? ps::CursorShape::Block : ps::CursorShape::Normal);
                continue;
            case kDelete:
                if (c < text.size())
                    text.erase(c, 1);
                Store(field, text);
                show();
                continue;
            case zrvo::key::kBackspace:
                // The position moves back onto the place of the character removed.
                if (c > 0)
                    text.erase(--c, 1);
                Store(field, text);
                show();
                continue;
            default:
                break;
        }
        // At c == limit typing is ignored until the position moves back.
        if (key > 0xFF || key == 0 || c >= limit)
            continue;  // other extended keys; no room left
        char typed = static_cast<char>(key);
        if (upperCase && typed >= 'a' && typed <= 'z')
            typed = static_cast<char>(typed - 'a' + 'A');
        if (insert) {
            text.insert(c, 1, typed);
            // In a full field the last character drops out: with limit 4, X typed at position 1 of
            // "ABCD" gives "AXBC".
            if (text.size() > limit)
                text.resize(limit);
        } else if (c < text.size()) {
            text[c] = typed;
        } else {
            text.push_back(typed);
        }
        Store(field, text);
        ++c;
        show();
    }
}

}  // namespace zrvocfg
