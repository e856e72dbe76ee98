// One scan run of the menu program: the report file in the root of the target's
// drive, its header, the memory and boot checks of the program's first run, the
// walk, and the summary. Everything is console output into the output window
// that the caller has opened, and goes to the report as well while one is open.
#pragma once

#include <cstdint>

#include "zrvo/scan/scan_state.h"

namespace zrvo {

inline constexpr const char* kScanTitleLine = "Zorvo Virus Scan  Version 2.5";

// −1 when the drive is not ready, the path is too long, a virus is active in memory
// or the walk ended early (break key, a directory that could not be entered, no
// memory); 0 when the walk ran to its end. Infections do not change the result.
// options.createReport is cleared when the user gives up on the report file.
int8_t RunScan(ScanState& state, ScanOptions& options);

// The report's volume line for the drive named by the first character of targetPath.
void WriteVolumeLine(ScanState& state, char drive);

}  // namespace zrvo
