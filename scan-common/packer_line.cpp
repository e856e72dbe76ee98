// PackerLine: one line per packer kind the engine reports.
#include "scan-common/packer_line.h"

#include "engine/virus_name.h"

namespace scan_common {

const char* PackerLine(uint8_t packerKind) {
    static constexpr const char* kLines[] = {
        "==>It is a PKLITEed file and infected internally!",
        "==>It is a LZEXEed file and infected internally!",
        "==>It is a Z1-type file and infected internally!",
        "==>It is a Z2-type file and infected internally!",
    };
    // The table must follow the engine's order of packer kinds, and this check keeps the index
    // inside it: with kPklite as 1, kind 3 reads entry 2, the Z1-type line.
    if (packerKind < engine::kPklite || packerKind > engine::kZ2)
        return nullptr;
    return kLines[packerKind - engine::kPklite];
}

}  // namespace scan_common
