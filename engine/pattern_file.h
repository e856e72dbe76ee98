// ReadPatternFile and FreePatternTables: finding the newest pattern file
// "hvx$ptn.NNN", checking and unscrambling its sections into the pattern tables
// (pattern_tables.h), and releasing them again.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace engine {

// The mode argument of ReadPatternFile.
enum PatternFileMode : int { kLoadPatterns = 0, kVersionOnly = 1 };

// Results of ReadPatternFile besides 0 (loaded) and the version (0 to 999).
enum PatternFileResult : int16_t {
    kPatternsLoaded = 0,
    kNoPatternFile = -1,    // not found, not opened, no memory, unknown section header,
                            // not one whole section header in the file
    kRecordsEndEarly = -2,  // the file is shorter than its headers say
    kCrcMismatch = -3,      // a loaded section's CRC does not match its records
    kFewerRecords = -98,    // fewer records in the file than in the set installed before
    kVersionMismatch =
        -99,  // a header's version is not the extension's; no memory for the key index
};

// The section masks the two scanning programs ask for.
inline constexpr uint8_t kMenuProgramSections = 0x6F;
inline constexpr uint8_t kCommandLineSections = 0x0F;

}  // namespace engine
