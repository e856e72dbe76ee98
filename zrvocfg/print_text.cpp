// Standard output in text mode: '\n' becomes CR LF.
#include "zrvocfg/print_text.h"

#include <string>

#include "platform/console.h"

namespace zrvocfg {

void PrintText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    platform::console::WriteStdout(out);
}

}  // namespace zrvocfg
