// ZRVOCFG's messages on standard output, written as a DOS C program's text-mode
// stdout writes them: each line feed goes out as CR LF.
#pragma once

#include <string_view>

namespace zrvocfg {

void PrintText(std::string_view text);

}  // namespace zrvocfg
