// The report line with DATE and TIME that both scanners write at the head of a report.
#pragma once

#include <string>

namespace scan_common {

// "\nDATE : M/D/YYYY , TIME : HH:MM:SS.\n" from the DOS clock.
std::string DateLine();

}  // namespace scan_common
