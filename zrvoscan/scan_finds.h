// What one ZRVOSCAN run found, as records: for programs that run the scanner over
// many machines and gather its results (the batch scanner), beside the text it
// writes as always.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zrvoscan {

struct FileFind {
    std::string path;        // fully qualified DOS path, as the report line names it
    std::string virusName;   // without the padding of the report line
    uint8_t packerKind = 0;  // engine::PackerKind
};

struct BootFind {
    char drive = 0;                // the target's drive letter
    bool partitionRecord = false;  // the hard disk's partition record, else a boot sector
    std::string virusName;
};

struct ScanFinds {
    uint32_t filesChecked = 0;
    std::vector<FileFind> files;
    std::vector<BootFind> boot;
    std::vector<std::string> unreadable;  // selected files that could not be opened
    std::string memoryVirus;              // empty: none found in memory
};

// Runs ZRVOSCAN with the command tail exactly as Main does (same output, same key
// waits, same exit status) and also fills finds.
int Main(std::string_view commandTail, ScanFinds& finds);

}  // namespace zrvoscan
