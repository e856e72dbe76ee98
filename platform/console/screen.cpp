// The text-console services over the current machine's screen memory.
#include "platform/screen.h"

#include <algorithm>

#include "platform/machine/machine_state.h"

namespace platform::screen {
namespace {

// Gives programs one-based screen and window coordinates over a screen memory that counts from
// zero, so positions are shifted by one on the way in and out. Calls that change what is visible
// update the memory first and then let the machine show it. Rectangles and positions outside their
// bounds are refused or ignored, not clipped. The window holds inclusive edges, and cursor moves
// and clearing work relative to it.
ScreenMemory& Screen() {
    return CurrentState().screen;
}

// Both edges belong to the rectangle, so a single cell has left equal to right; reversed edges are
// refused.
bool OnScreen(const Rect& rect) {
    return rect.left >= 1 && rect.top >= 1 && rect.right <= kColumns && rect.bottom <= kRows &&
           rect.left <= rect.right && rect.top <= rect.bottom;
}

// Two bytes for each cell: columns 1 to 80 and rows 1 to 25 need 4000. The rectangle must have
// passed OnScreen, since reversed edges would turn into a huge size.
size_t RectBytes(const Rect& rect) {
    return static_cast<size_t>(rect.right - rect.left + 1) *
           static_cast<size_t>(rect.bottom - rect.top + 1) * 2;
}

}  // namespace

bool ReadRect(const Rect& rect, std::span<uint8_t> to) {
    // OnScreen has to come first, as RectBytes relies on ordered edges. A larger buffer is
    // accepted, and its tail is left alone.
    if (!OnScreen(rect) || to.size() < RectBytes(rect))
        return false;
    const ScreenMemory& screen = Screen();
    // Bytes in one row. The caller's buffer holds the rows back to back, without the gaps they
    // have in screen memory.
    const size_t width = static_cast<size_t>(rect.right - rect.left + 1) * 2;
    uint8_t* out = to.data();
    for (int r = rect.top; r <= rect.bottom; ++r, out += width)
        std::copy_n(screen.CellBytes(r - 1, rect.left - 1), width, out);
    return true;
}

bool WriteRect(const Rect& rect, std::span<const uint8_t> from) {
    if (!OnScreen(rect) || from.size() < RectBytes(rect))
        return false;
    ScreenMemory& screen = Screen();
    const size_t width = static_cast<size_t>(rect.right - rect.left + 1) * 2;
    const uint8_t* in = from.data();
    for (int r = rect.top; r <= rect.bottom; ++r, in += width)
        std::copy_n(in, width, screen.CellBytes(r - 1, rect.left - 1));
    // Reports just the written area, zero-based and inclusive, before the output is shown.
    screen.NoteChanged({static_cast<uint8_t>(rect.left - 1), static_cast<uint8_t>(rect.top - 1),
                        static_cast<uint8_t>(rect.right - 1),
                        static_cast<uint8_t>(rect.bottom - 1)});
    CurrentState().ShowOutput();
    return true;
}

Cell CellAt(Position at) {
    // A position off the screen gives a value-initialised Cell, so callers get no sign of the
    // error.
    if (at.column < 1 || at.column > kColumns || at.row < 1 || at.row > kRows)
        return {};
    const uint8_t* cell = Screen().CellBytes(at.row - 1, at.column - 1);
    return {cell[0], cell[1]};
}

bool SetWindow(const Rect& window) {
    if (!OnScreen(window))
        return false;
    ScreenMemory& screen = Screen();
    screen.window = {static_cast<uint8_t>(window.left - 1), static_cast<uint8_t>(window.top - 1),
                     static_cast<uint8_t>(window.right - 1),
                     static_cast<uint8_t>(window.bottom - 1)};
    // The cursor moves to the new window's top left corner, which is already zero-based here.
    screen.row = screen.window.top;
    screen.column = screen.window.left;
    ++screen.changes;
    CurrentState().ShowOutput();
    return true;
}

Rect GetWindow() {
    const ScreenMemory::Area& w = Screen().window;
    return {w.left + 1, w.top + 1, w.right + 1, w.bottom + 1};
}

// Shows nothing, because the attribute affects only later writes and clears.
void SetAttribute(uint8_t attribute) {
    Screen().attribute = attribute;
}

uint8_t GetAttribute() {
    return Screen().attribute;
}

void MoveCursor(Position inWindow) {
    ScreenMemory& screen = Screen();
    const ScreenMemory::Area& w = screen.window;
    // The limits are the window's size, not the screen's. With zero-based columns 10 to 29, column
    // 20 is the last one accepted and lands on 29; beyond that the cursor stays where it is.
    if (inWindow.column < 1 || inWindow.row < 1 || inWindow.column > w.right - w.left + 1 ||
        inWindow.row > w.bottom - w.top + 1)
        return;
    screen.column = static_cast<uint8_t>(w.left + inWindow.column - 1);
    screen.row = static_cast<uint8_t>(w.top + inWindow.row - 1);
    ++screen.changes;
    CurrentState().ShowOutput();
}

// The result can lie outside the window, below 1 included, after MoveCursorOnScreen has placed the
// cursor elsewhere.
Position CursorInWindow() {
    const ScreenMemory& screen = Screen();
    return {screen.column - screen.window.left + 1, screen.row - screen.window.top + 1};
}

void MoveCursorOnScreen(Position onScreen) {
    if (onScreen.column < 1 || onScreen.column > kColumns || onScreen.row < 1 ||
        onScreen.row > kRows)
        return;
    ScreenMemory& screen = Screen();
    screen.column = static_cast<uint8_t>(onScreen.column - 1);
    screen.row = static_cast<uint8_t>(onScreen.row - 1);
    ++screen.changes;
    CurrentState().ShowOutput();
}

Position CursorOnScreen() {
    const ScreenMemory& screen = Screen();
    return {screen.column + 1, screen.row + 1};
}

void SetCursorShape(CursorShape shape) {
    ScreenMemory& screen = Screen();
    screen.shape = shape;
    ++screen.changes;
    CurrentState().ShowOutput();
}

CursorShape GetCursorShape() {
    return Screen().shape;
}

void ClearWindow() {
    ScreenMemory& screen = Screen();
    screen.Clear(screen.window, screen.attribute);
    screen.row = screen.window.top;
    screen.column = screen.window.left;
    CurrentState().ShowOutput();
}

void ClearToEndOfLine() {
    ScreenMemory& screen = Screen();
    const ScreenMemory::Area& w = screen.window;
    // The cursor can stand outside the window; nothing is cleared then, which also keeps the area
    // below from having reversed edges.
    if (screen.row < w.top || screen.row > w.bottom || screen.column < w.left ||
        screen.column > w.right)
        return;
    screen.Clear({screen.column, screen.row, w.right, screen.row}, screen.attribute);
    CurrentState().ShowOutput();
}

uint8_t TextMode() {
    return Screen().mode;
}

void SetTextMode(uint8_t mode) {
    Screen().SetMode(mode);
    CurrentState().ShowOutput();
}

void SetFullScreen(bool on) {
    MachineState& state = CurrentState();
    state.screen.fullScreen = on;
    // The change is counted before AttachView runs, so the view is attached to a screen already
    // marked as changed.
    ++state.screen.changes;
    state.AttachView();
}

bool IsFullScreen() {
    return Screen().fullScreen;
}

std::string ScreenFileText() {
    return ScreenFile(Screen());
}

}  // namespace platform::screen
