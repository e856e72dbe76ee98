// ScanState's report writer: the run's messages go to the report only while it is open.
#include "zrvo/scan/scan_state.h"

#include <cstdarg>
#include <cstdio>

namespace zrvo {

void ScanState::Report(const char* format, ...) {
    if (!ReportOpen())
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    report->Write(text);
}

}  // namespace zrvo
