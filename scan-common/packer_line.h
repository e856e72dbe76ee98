// The line both scanners add to a find inside a compressed executable.
#pragma once

#include <cstdint>

namespace scan_common {

// "==>It is a PKLITEed file and infected internally!" and its companions for packer
// kinds 1 to 4; nullptr for 0 (a plain file) and any other value.
const char* PackerLine(uint8_t packerKind);

}  // namespace scan_common
