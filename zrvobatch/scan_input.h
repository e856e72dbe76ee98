// One input scanned from start to end: what it is, its machines, the ZRVOSCAN runs
// on them and the finds gathered from them.
#pragma once

#include <filesystem>
#include <string>

#include "zrvobatch/input_result.h"
#include "zrvobatch/workers.h"

namespace zrvobatch {

struct ScanSettings {
    bool allFiles = false;               // every file, not only executables
    std::filesystem::path distribution;  // the folder with the pattern file
};

// scratch gives the calling worker's own folder, asked for by archives only; what
// an archive unpacks into it is removed before the call returns.
InputResult ScanInput(const std::string& input, const ScanSettings& settings,
                      const ScratchFunction& scratch);

}  // namespace zrvobatch
