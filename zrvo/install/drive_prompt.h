// The drive prompt of the install and the uninstall: the prompt box with its
// label and key-hint line, the letter offered, and the keys it takes.
#pragma once

#include <cstdint>
#include <string_view>

#include "zrvo/shell/key_hints.h"
#include "zrvo/shell/shell.h"

namespace zrvo::install {

struct DrivePrompt {
    int column = 0;   // the letter's cell on row 7
    char target = 0;  // the drive chosen so far
    char last = 'B';  // the highest letter taken: the first fixed disk
};

// Draws the prompt with its shadow and the letter offered first.
DrivePrompt OpenDrivePrompt(shell::ShellState& state, std::string_view label, KeyHint hint,
                            int column);

struct PromptKey {
    enum class Kind { Escape, Enter, Letter } kind = Kind::Escape;
    char letter = 0;    // upper case
    uint8_t typed = 0;  // as typed
};

// Waits at the letter's cell for ESC, ENTER or a letter from A to the first fixed
// disk; any other key is "INVALID INPUT," on the error line, and the wait goes on.
PromptKey ReadPromptKey(shell::ShellState& state, const DrivePrompt& prompt);

// Makes the letter the target and shows it as it was typed.
void TakeLetter(shell::ShellState& state, DrivePrompt& prompt, const PromptKey& key);

}  // namespace zrvo::install
