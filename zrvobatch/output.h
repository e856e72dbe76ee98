// The batch scanner's outputs: one JSON line per input, CSV rows per find, the
// summary table and the progress line.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "zrvobatch/input_result.h"

namespace zrvobatch {

// One JSON object on one line, ending with a line break.
std::string JsonLine(const InputResult& result);

// The CSV header line and the rows of an input's finds (RFC 4180 quoting).
std::string CsvHeader();
std::string CsvRows(const InputResult& result);

// The table of all inputs, their finds and the inputs not scanned, in input order.
std::string SummaryTable(const std::vector<InputResult>& results);

struct Progress {
    size_t done = 0;
    size_t total = 0;
    uint64_t filesChecked = 0;
    uint64_t finds = 0;
    std::chrono::steady_clock::duration elapsed{};
};
// "\r 12/200 inputs, 3456 files checked, 7 finds, 0:12 elapsed, about 0:40 left"
// padded with blanks to the width it had last time.
std::string ProgressLine(const Progress& progress);

}  // namespace zrvobatch
