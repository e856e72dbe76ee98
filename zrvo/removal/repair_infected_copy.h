// The generic repair of one working copy, driven by the COM and EXE repair
// tables of the loaded pattern file.
#pragma once

#include <cstdint>
#include <string_view>

namespace zrvo::removal {

// Repairs the file at path (the working copy) for the virus number: 0, or -1,
// -2, -3, -4, -6, -7, -8 or -9 (removal_results.h). The file is changed only
// through its handle; the caller deletes it on failure.
int16_t RepairInfectedCopy(std::string_view path, uint16_t virusNumber);

}  // namespace zrvo::removal
