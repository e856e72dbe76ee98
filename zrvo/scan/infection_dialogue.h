// The dialogue the walk calls for every infection it finds: it announces the find
// and carries out Clean (after a backup copy of the infected file), Delete, Rename
// or No change, counting each outcome in the run counters.
#pragma once

#include <cstdint>
#include <string_view>

#include "zrvo/scan/scan_state.h"

namespace zrvo {

// Returns the action letter 'C', 'D', 'R' or 'N'; after 'C' the walk scans the file
// again. A Clean taken from the run's preset returns 'N' when the infected file is
// still at its name afterwards, so the walk does not meet the same find for ever.
char InfectionDialogue(ScanState& state, std::string_view virusName, std::string_view fullName,
                       uint8_t packerKind, uint16_t virusNumber);

}  // namespace zrvo
