// zrvoptn check: every section header and CRC of a pattern file, and what the
// engine's own loader returns for it with the two programs' section masks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zrvoptn {

struct PatternCheck {
    std::string report;         // one line per section, then the loader's results
    bool damaged = false;       // a header or CRC is wrong, or a load does not succeed
    int16_t menuResult = 0;     // ReadPatternFile with sections 0x6F
    int16_t scannerResult = 0;  // ReadPatternFile with sections 0x0F
};

// fileName gives the version (its three-digit extension); without one, the
// version of the first section header is taken, as the file would be named.
PatternCheck CheckPatternFile(std::span<const uint8_t> bytes, std::string_view fileName);

// Runs the engine's loader on bytes stored as HVX$PTN.NNN in a folder drive of a
// machine of its own; returns what ReadPatternFile returns.
int16_t LoadWithEngine(std::span<const uint8_t> bytes, uint16_t version, uint8_t sections);

}  // namespace zrvoptn
