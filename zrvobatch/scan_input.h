// One input scanned from start to end: what it is, its machines, the ZRVOSCAN runs
// on them and the finds gathered from them.
#pragma once

#include <filesystem>
#include <string>

#include "zrvobatch/input_result.h"

namespace zrvobatch {

struct ScanSettings {
    bool allFiles = false;               // every file, not only executables
    std::filesystem::path distribution;  // the folder with the pattern file
};

// scratch: a folder of the calling worker's own, kept from one input to the next and
// made with the first archive; what an archive unpacks into it is removed before
// the call returns.
InputResult ScanInput(const std::string& input, const ScanSettings& settings,
                      const std::filesystem::path& scratch);

}  // namespace zrvobatch
