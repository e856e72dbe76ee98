// The state of one ZRVOSCAN run and the procedures that share it: the run driver,
// the walk of a target, and the memory and boot checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/virus_name.h"
#include "platform/console.h"
#include "platform/text_stream.h"
#include "scan-common/dos_boot_sector.h"
#include "zrvoscan/command_line.h"
#include "zrvoscan/scan_finds.h"

namespace zrvoscan {

inline constexpr const char* kTitleLine = "ZRVOSCAN Version 2.5  Command-line virus scanner";

struct ScanRun {
    CommandOptions options;
    std::vector<std::string> targets;

    std::string currentPath;   // the target fully qualified, later the directory walked
    std::string argumentCopy;  // the target as typed
    std::string fileSpec;      // the 8.3 pattern of the files of the target
    uint32_t filesChecked = 0;
    uint32_t infectedFiles = 0;
    bool aborted = false;
    bool virusInMemory = false;  // set before the announcement, which a break may cut short

    std::optional<platform::TextStream> record;  // open only in report mode

    engine::VirusName virusName{};
    uint8_t packerKind = 0;
    scan_common::SectorBuffer sector;

    // The progress line of report mode.
    platform::console::Cursor lineStart;
    platform::console::Cursor spinnerAt;
    bool spinnerToggle = false;

    std::string consoleLine;  // the Verifying line and its blanks, kept for its buffer

    ScanFinds* finds = nullptr;  // set when a caller gathers the finds as records

    bool ReportMode() const { return options.reportMode && record.has_value(); }
};

// Walks the target named by currentPath and argumentCopy.
void ScanTarget(ScanRun& run);
// True when a virus was found in memory (after announcing it).
bool CheckMemory(ScanRun& run);
// The boot sector and, on a hard disk, the partition record of the target's disk.
void CheckBootSector(ScanRun& run);

// Blanks after the name up to 16 characters; the text ends after the 16th.
void PadVirusName(engine::VirusName& name);

}  // namespace zrvoscan
