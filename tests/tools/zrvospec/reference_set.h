// The shipped pattern source read back for the tests, and a small scanner of
// the tests' own that follows the engine's file trace, boot and memory
// matching and the cleaner's repairs on plain bytes. The specimens are checked
// against it, so that they do not depend on the engine they are meant to test.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace reference {

struct Signature {
    std::string name;
    uint8_t flags = 0, key = 0, hops = 0;
    uint16_t number = 0, offset = 0, memoryOffset = 0;
    std::vector<uint8_t> bytes;
};
struct ComRepair {
    uint16_t number = 0;
    uint8_t method = 0, locator = 0;
    uint16_t entryDistance = 0, savedCount = 0, savedOffset = 0;
};
struct ExeRepair {
    uint16_t number = 0, method = 0, entryDistance = 0, count = 0, headerOffset = 0,
             savedOffset = 0;
};
struct PatternSet {
    int version = 0;
    std::vector<Signature> file, boot, builtin;
    std::vector<std::pair<uint16_t, std::string>> names;
    std::vector<ComRepair> com;
    std::vector<ExeRepair> exe;
};

PatternSet LoadPatternSource(const std::string& path);

struct Found {
    uint16_t number = 0;
    std::string name;
};

Found ScanFileBytes(const PatternSet& set, std::span<const uint8_t> file);
Found ScanBootSector(const PatternSet& set, std::span<const uint8_t, 512> sector);
// `memory` is the whole address space; the region starts at linear address `start`.
Found ScanMemory(const PatternSet& set, std::span<const uint8_t> memory, uint32_t start,
                 uint32_t length);

// The generic repair on a copy of the file: the result code and the repaired bytes.
int RepairInfectedCopy(const PatternSet& set, std::vector<uint8_t>& file, uint16_t number);
// The dedicated routine for virus number 150, in place; false when it reports an error.
bool CleanVirus150(std::vector<uint8_t>& file);

}  // namespace reference
