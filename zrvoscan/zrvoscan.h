// The command-line scanner's entry: one run over the targets of a command tail.
#pragma once

#include <string_view>

namespace zrvoscan {

// Exit statuses a batch file tests with ERRORLEVEL.
enum ExitStatus : int {
    kClean = 0,
    kUsageShown = 1,
    kPatternFileError = 2,
    kDriveNotFound = 252,
    kInfectedFiles = 253,
    kVirusInMemory = 254,
};

// Runs ZRVOSCAN with the DOS command tail; returns the exit status.
int Main(std::string_view commandTail);

}  // namespace zrvoscan
