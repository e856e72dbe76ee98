// The dialogue the walk calls for every infection it finds: it announces the find
// and carries out Clean, Delete, Rename or No change. The definition beside this
// header is a stand-in that announces the find and always takes No change; the
// cleaner's dialogue, with its backup copies, takes its place.
#pragma once

#include <cstdint>
#include <string_view>

#include "zrvo/scan/scan_state.h"

namespace zrvo {

// Returns the action letter 'C', 'D', 'R' or 'N'; after 'C' the walk scans the file again.
char InfectionDialogue(ScanState& state, std::string_view virusName, std::string_view fullName,
                       uint8_t packerKind, uint16_t virusNumber);

}  // namespace zrvo
