// Waiting for keys the way both scanners' questions do: through DOS character
// input, with an extended key taken whole so its scan code never counts as an answer.
#pragma once

#include <cstdint>
#include <string_view>

namespace scan_common {

inline constexpr uint8_t kEnter = 13;
inline constexpr uint8_t kEsc = 27;

// One key press: its character, or 0 for an extended key (its scan code is consumed).
uint8_t ReadKeyPress();
// Reads key presses until one of `accepted` comes; returns it. Other keys are ignored.
uint8_t WaitForKeyIn(std::string_view accepted);
void WaitForAnyKey();

}  // namespace scan_common
