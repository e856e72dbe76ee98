// zrvobatch: many inputs (images, folders, archives, emulator configurations)
// scanned at once, each on a machine of its own.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zrvobatch {

// Exit statuses.
enum BatchStatus : int {
    kNothingFound = 0,
    kSomethingFound = 1,
    kNotScanned = 2,  // an input (or part of one) could not be scanned
    kInterrupted = 130,
};

struct BatchOptions {
    unsigned jobs = 0;  // 0: the number of cores
    bool allFiles = false;
    std::string jsonFile;  // "-": standard output
    std::string csvFile;
    std::vector<std::string> inputs;
    std::filesystem::path distribution;  // empty: the suite's distribution folder
};

// Reads the command line; false with fault set when it cannot be used.
bool ParseBatchArguments(const std::vector<std::string>& arguments, BatchOptions& options,
                         std::string& fault);

// Scans the inputs. out gets the summary table (unless a JSON or CSV stream went to
// standard output), progress the progress line when it is a terminal (may be null).
int RunBatch(const BatchOptions& options, std::FILE* out, std::FILE* progress);

// The whole program: --help, --version, the command line, the run.
int Main(int argc, const char* const* argv);

extern const char* const kHelpText;

}  // namespace zrvobatch
