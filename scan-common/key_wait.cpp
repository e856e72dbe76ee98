// Key waits over DOS character input (function 08h).
#include "scan-common/key_wait.h"

#include "platform/dos.h"

namespace scan_common {

uint8_t ReadKeyPress() {
    const uint8_t c = platform::dos::ReadChar();
    // DOS delivers an extended key as a 0 followed by its scan code on the next read; left unread,
    // that scan code would pass for the next key press.
    if (c == 0)
        platform::dos::ReadChar();
    return c;
}

uint8_t WaitForKeyIn(std::string_view accepted) {
    for (;;) {
        const uint8_t c = ReadKeyPress();
        if (c != 0 && accepted.find(static_cast<char>(c)) != std::string_view::npos)
            return c;
    }
}

void WaitForAnyKey() {
    ReadKeyPress();
}

}  // namespace scan_common
