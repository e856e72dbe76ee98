// The memory and boot-sector checks of the program's first scan run, with their
// progress and announcements in the output window and the report.
#pragma once

#include <string_view>

#include "zrvo/scan/scan_state.h"

namespace zrvo {

// True after announcing a virus active in memory (the user has pressed Enter).
bool CheckMemory(ScanState& state);
// Drives A:, B: and C: only. True after announcing a boot-sector virus.
bool CheckBootSector(ScanState& state, std::string_view targetPath);

}  // namespace zrvo
