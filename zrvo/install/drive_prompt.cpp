// The drive prompt shared by the install and the uninstall.
#include "zrvo/install/drive_prompt.h"

#include <cctype>

#include "zrvo/install/install.h"
#include "zrvo/install/remove_installation.h"
#include "zrvo/shell/display.h"

namespace zrvo::install {

// Lets the user choose a drive by one letter, in steps the caller strings together.
// OpenDrivePrompt draws the box and fills a DrivePrompt with the column, the first offer and the
// highest letter; ReadPromptKey then waits for a usable key without changing it. A letter counts
// only once TakeLetter stores it as the target.
DrivePrompt OpenDrivePrompt(shell::ShellState& state, std::string_view label, KeyHint hint,
                            int column) {
    ScreenState& s = state.screen;
    DrawPromptBox(s);
    WriteString(s, 12, 7, label, s.attributes.inputBox);
    WriteMarkup(s, 12, 10, KeyHintMarkup(hint, s.attributes.colour));
    ShowImage(s);
    DrawShadow(s, 7, 5, 75, 11);
    DrivePrompt prompt;
    prompt.column = column;
    prompt.target = InitialTarget(state);
    prompt.last = FirstFixedDrive();
    PutCell(s, column, 7, static_cast<uint8_t>(prompt.target), s.attributes.inputBox);
    return prompt;
}

PromptKey ReadPromptKey(shell::ShellState& state, const DrivePrompt& prompt) {
    for (;;) {
        PlaceCursor(prompt.column, 7);
        const uint16_t key = ReadKey();
        if (key == key::kEscape)
            return {PromptKey::Kind::Escape};
        if (key == key::kEnter)
            return {PromptKey::Kind::Enter};
        // Codes from 0x100 up are outside toupper's range; they become 0, which fails the test
        // against 'A'.
        const int upper = key < 0x100 ? std::toupper(key) : 0;
        // With last at 'C', typing c gives letter 'C' and typed 'c', while d is refused.
        if (upper >= 'A' && upper <= prompt.last)
            return {PromptKey::Kind::Letter, static_cast<char>(upper), static_cast<uint8_t>(key)};
        ShowErrorLine(state.screen, "INVALID INPUT,", kPressKeyToContinue);
    }
}

void TakeLetter(shell::ShellState& state, DrivePrompt& prompt, const PromptKey& key) {
    prompt.target = key.letter;
    PutCell(state.screen, prompt.column, 7, key.typed, state.screen.attributes.inputBox);
}

}  // namespace zrvo::install
