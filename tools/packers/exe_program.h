// The parts of an EXE-type file the encoders carry over, and the header they
// write for the packed file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/little_endian.h"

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

using platform::le::Get16;
using platform::le::Put16;

}  // namespace tools::packers
