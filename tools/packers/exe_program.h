// The parts of an EXE-type file the encoders carry over, and the header they
// write for the packed file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tools::packers {

struct ExeProgram {
    std::vector<uint8_t> loadModule;
    std::vector<std::pair<uint16_t, uint16_t>> relocations;  // (offset, segment)
    uint16_t ip = 0, cs = 0, ss = 0, sp = 0;
    uint16_t minAlloc = 0, maxAlloc = 0xFFFF;
};

// False when file is not EXE-type or its header does not fit in it. The load
// module runs from the end of the header to the size the header gives (or the
// end of the file, if that comes first).
bool ParseExe(std::span<const uint8_t> file, ExeProgram& program);

struct ExeHeader {
    uint16_t headerParagraphs = 2;
    uint32_t fileSize = 0;
    uint16_t minAlloc = 0, maxAlloc = 0xFFFF;
    uint16_t ss = 0, sp = 0, ip = 0, cs = 0;
};

// headerParagraphs * 16 bytes: "MZ", the fields, no relocations, table offset 0x1C.
std::vector<uint8_t> WriteExeHeader(const ExeHeader& header);

inline void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline uint16_t GetWord(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace tools::packers
