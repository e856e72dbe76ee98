// The one decoder of terminal key input: the sequences a terminal sends for
// its special keys, as its terminfo description gives them, turned into BIOS
// key codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct KeySequence {
    std::string bytes;
    uint16_t code = 0;
};
using KeyTable = std::vector<KeySequence>;

// The special keys of the terminal type term (nullptr: $TERM), followed by
// those of xterm, which most terminals follow when their own type is not
// described. Each "ESC O x" sequence also comes as "ESC [ x", as terminals send
// the cursor keys without the keypad mode that terminfo describes.
KeyTable KeyTableFor(const char* term);

// Decodes the first key of terminal input. Returns the bytes it took (0: an
// incomplete sequence that may still be completed; more = false says nothing
// more is coming, so a lone ESC is the Escape key). Unknown sequences are
// taken whole and give no key (key = nullopt); a sequence with a modifier
// (ESC [ 1 ; 5 A) gives the key without it.
size_t DecodeTerminalKey(const KeyTable& table, std::string_view input, bool more,
                         std::optional<uint16_t>& key);

}  // namespace platform
