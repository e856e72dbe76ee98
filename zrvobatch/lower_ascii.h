// Lower case for names and words that hosts and emulators compare without case.
#pragma once

#include <string>
#include <string_view>

namespace zrvobatch {

// ASCII letters only: other bytes stay as they are.
inline std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace zrvobatch
