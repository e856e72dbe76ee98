// The state of the menu program's scanning: the options of one run, its counters,
// and what lasts for the program's life (memory and boot sector checked once).
// One ScanState is made when the program starts and handed to every run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/virus_name.h"
#include "platform/text_stream.h"
#include "scan-common/dos_boot_sector.h"

namespace zrvo {

// The options of one scan run, filled by the scan setup form or by installation.
struct ScanOptions {
    std::string targetPath;  // 'C:\DOS\*.EXE', 'C:\DOS', 'A:': the first character names the drive
    bool allFiles = true;    // false: executable names only
    bool includeSubdirectories = true;
    bool createReport = true;  // cleared by RunScan when the user gives up on the report file
    bool promptWhenFound = true;
    char presetAction = 'D';  // 'C', 'D', 'R' or 'N', taken without asking when not prompting
};

// Set to zero at the start of each run.
struct RunCounters {
    uint16_t filesChecked = 0;
    uint16_t infectionIncidents = 0;  // a file found infected again after cleaning counts again
    uint16_t filesCleaned = 0;
    uint16_t filesDeleted = 0;
    uint16_t filesRenamed = 0;
    uint8_t multipleInfections = 0;  // files with more than one infection in a row
};

struct ScanState {
    // For the program's life: set after the first run's memory and boot checks.
    bool memoryAndBootChecked = false;

    RunCounters counters;
    bool allFiles = true;
    // The run's choice for the infection dialogue.
    bool promptWhenFound = true;
    char presetAction = 'D';

    std::optional<platform::TextStream> report;  // open while a run writes its report
    engine::VirusName virusName{};
    uint8_t packerKind = 0;
    std::string fileSpec = "*.*";  // the file name pattern of the target
    scan_common::SectorBuffer sector;

    bool ReportOpen() const { return report.has_value() && report->IsOpen(); }
    // printf to the report when one is open; nothing otherwise.
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace zrvo
