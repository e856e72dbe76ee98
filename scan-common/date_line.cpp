// The date line of both scanners' reports, from the DOS date and time services.
#include "scan-common/date_line.h"

#include <cstdio>

#include "platform/dos.h"

namespace scan_common {

std::string DateLine() {
    const platform::DosDate date = platform::dos::GetDate();
    const platform::DosTime time = platform::dos::GetTime();
    char line[64];
    std::snprintf(line, sizeof line, "\n%s : %d/%d/%d , %s : %02d:%02d:%02d.\n", "DATE",
                  int{date.month}, int{date.day}, int{date.year}, "TIME", int{time.hour},
                  int{time.minute}, int{time.second});
    return line;
}

}  // namespace scan_common
