// The full-screen view of the screen on a terminal: the 80 x 25 cells drawn
// with the terminal's own terminfo sequences, code page 437 as Unicode, the
// sixteen DOS colours (bright foregrounds as the terminal's bright colours or
// bold, blink as its blink), and after the first drawing only the cells that
// changed. A terminal smaller than 80 x 25 is told so instead of being drawn.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/console/screen_memory.h"

namespace platform {

class TerminalView {
  public:
    // term: the terminal type (nullptr: $TERM). Throws nothing: an unknown type
    // gets plain ANSI sequences.
    explicit TerminalView(const char* term);

    // Takes over the terminal: its alternate screen, cleared.
    std::string Enter();
    // What makes the terminal show the screen memory, for a terminal of the
    // given size; empty when it already does.
    std::string Render(const ScreenMemory& screen, int rows, int columns);
    // Gives the terminal back: colours reset, cursor shown, the normal screen.
    std::string Leave() const;
    // The next Render draws every cell (after a resize or a stop).
    void Invalidate() { known_ = false; }
    bool ShowingSizeMessage() const { return sizeMessage_; }

    // The message shown on a terminal too small for the screen.
    static std::string SizeMessage(int rows, int columns);

  private:
    std::string Move(int row, int column) const;
    const std::string& Attribute(uint8_t attribute, bool mono);

    std::string cup_, sgr0_, bold_, blink_, rev_, smul_, setaf_, setab_, clear_, civis_, cnorm_,
        block_, unblock_, smcup_, rmcup_;
    bool blockUsed_ = false;
    int colours_ = 8;
    bool lastCellWraps_ = false;  // writing the bottom-right cell would scroll

    std::array<uint8_t, screen::kScreenBytes> shown_{};
    bool known_ = false;  // shown_ is what the terminal shows
    bool sizeMessage_ = false;
    int row_ = -1, column_ = -1;  // the terminal's cursor; -1: not known
    int attribute_ = -1;          // the attribute the terminal writes with; -1: not known
    int shape_ = -1;
    std::array<std::string, 256> colourAttributes_{}, monoAttributes_{};
};

}  // namespace platform
