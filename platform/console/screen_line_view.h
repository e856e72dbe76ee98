// The line view of the screen: how a program that is not full-screen (the
// command-line scanner) appears on a terminal. It follows the screen's changes
// as they happen and writes them where the terminal's cursor stands, moving
// only relative to it, so the program's text scrolls up the terminal as on a
// DOS screen and nothing the user had on the terminal is cleared.
#pragma once

#include <string>

#include "platform/console/screen_memory.h"

namespace platform {

class LineView : public ScreenObserver {
  public:
    explicit LineView(const ScreenMemory& screen) : screen_(screen) {}

    void Put(int row, int column, uint8_t character) override;
    void Scrolled() override;
    void Changed(int left, int top, int right, int bottom) override;
    void Bell() override { out_ += '\a'; }

    // Brings the terminal's cursor to the screen's, at the end of each output call.
    void FollowCursor() { MoveTo(screen_.row, screen_.column); }
    // The terminal bytes made since the last call.
    std::string Take() { return std::move(out_); }

  private:
    void MoveTo(int row, int column);
    void Write(int row, int column, uint8_t character);

    const ScreenMemory& screen_;
    std::string out_;
    // Where the terminal's cursor is, in screen rows and columns, and how many of
    // the screen's rows the terminal holds (rows below are reached by new lines).
    int row_ = 0, column_ = 0;
    int rowsShown_ = 1;
    // The last column was written: the terminal holds its cursor there until the
    // next character, where DOS has moved on to the next row.
    bool pendingWrap_ = false;
};

}  // namespace platform
