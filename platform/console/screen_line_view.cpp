// The line view: screen changes as a stream of characters and relative moves.
#include "platform/console/screen_line_view.h"

#include <algorithm>

#include "platform/console/code_page.h"

namespace platform {

void LineView::Put(int row, int column, uint8_t character) {
    Write(row, column, character);
}

void LineView::Write(int row, int column, uint8_t character) {
    MoveTo(row, column);
    AppendUtf8(out_, Cp437ToUnicode(character));
    if (++column_ == ScreenMemory::kColumns) {
        column_ = ScreenMemory::kColumns - 1;
        pendingWrap_ = true;
    }
}

void LineView::Scrolled() {
    // The terminal scrolls too, from the screen's last row: a new line below it.
    MoveTo(ScreenMemory::kRows - 1, pendingWrap_ ? 0 : column_);
    out_ += column_ == 0 ? "\n" : "\r\n";
    column_ = 0;
}

void LineView::Changed(int left, int top, int right, int bottom) {
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            Write(r, c, screen_.CellBytes(r, c)[0]);
}

void LineView::MoveTo(int row, int column) {
    if (row == row_ && column == column_ && !pendingWrap_)
        return;
    if (pendingWrap_) {
        out_ += '\r';
        column_ = 0;
        pendingWrap_ = false;
    }
    if (row < row_) {
        out_ += "\x1b[" + std::to_string(row_ - row) + "A";
        row_ = row;
    } else if (row > row_) {
        const int down = std::min(row, rowsShown_ - 1) - row_;
        if (down > 0) {
            out_ += "\x1b[" + std::to_string(down) + "B";
            row_ += down;
        }
        if (row > row_) {
            // Rows the terminal does not hold yet are new lines below its cursor.
            if (column_ != 0)
                out_ += '\r';
            column_ = 0;
            for (; row_ < row; ++row_)
                out_ += '\n';
            rowsShown_ = row_ + 1;
        }
    }
    if (column == column_)
        return;
    if (column == 0)
        out_ += '\r';
    else if (column == column_ - 1)
        out_ += '\b';
    else if (column > column_)
        out_ += "\x1b[" + std::to_string(column - column_) + "C";
    else
        out_ += "\r\x1b[" + std::to_string(column) + "C";
    column_ = column;
}

}  // namespace platform
