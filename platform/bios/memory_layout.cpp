// The synthetic layout follows a DOS 6 machine booted from C: with COMMAND.COM
// and one program running: IVT, BIOS data area, DOS data with the list of lists
// (and the NUL device header DOS keeps at its offset 22h), then five memory
// blocks up to the top of conventional memory. All program memory is zero.
#include "platform/bios/memory_layout.h"

#include <algorithm>
#include <cstring>

#include "platform/little_endian.h"
#include "platform/memory.h"

namespace platform::memory {

namespace {

constexpr uint16_t kDosDataSegment = 0x0116;
constexpr uint16_t kListOfListsOffset = 0x0026;
constexpr uint16_t kFirstMcb = 0x0253;
constexpr uint16_t kNulHeaderOffset = 0x22;  // from the list of lists
constexpr uint16_t kIca = 0x04F0;            // BIOS inter-application area, 16 bytes

void PutText(std::span<uint8_t> m, uint32_t at, std::string_view text) {
    std::memcpy(&m[at], text.data(), text.size());
}

void PutMcb(std::span<uint8_t> m, uint16_t segment, char type, uint16_t owner, uint16_t size,
            std::string_view name) {
    uint32_t at = uint32_t{segment} << 4;
    m[at] = static_cast<uint8_t>(type);
    le::Put16(m, at + 1, owner);
    le::Put16(m, at + 3, size);
    PutText(m, at + 8, name.substr(0, 8));
}

bool HasNulHeader(std::span<const uint8_t> m, uint32_t listOfLists) {
    uint32_t name = listOfLists + kNulHeaderOffset + 10;
    return name + 8 <= m.size() && std::memcmp(&m[name], "NUL     ", 8) == 0;
}

}  // namespace

Layout BuildSyntheticMemory(std::span<uint8_t> m, const SyntheticOptions& options, bool zeroed) {
    if (!zeroed)
        std::memset(m.data(), 0, m.size());
    // Interrupt vectors: all to an IRET in the BIOS, DOS's own into DOS.
    constexpr uint16_t kBiosIret = 0xFF53;
    for (uint32_t v = 0; v < 256; ++v) {
        bool dos = v >= 0x20 && v <= 0x2F;
        le::Put16(m, v * 4, dos ? static_cast<uint16_t>(0x0100 + v * 4) : kBiosIret);
        le::Put16(m, v * 4 + 2, dos ? kDosDataSegment : 0xF000);
    }
    m[0xFFF53] = 0xCF;  // IRET
    for (uint32_t v = 0x20; v <= 0x2F; ++v)
        m[(uint32_t{kDosDataSegment} << 4) + 0x0100 + v * 4] = 0xCF;
    // The reset entry FFFF:0000 (JMP F000:E05B), the BIOS date and model byte.
    const uint8_t reset[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
    std::memcpy(&m[0xFFFF0], reset, sizeof reset);
    PutText(m, 0xFFFF5, "01/10/92");
    m[0xFFFFE] = 0xFC;

    // BIOS data area.
    uint16_t equipment = static_cast<uint16_t>(options.monochrome ? 0x30 : 0x20);
    if (options.floppies > 0)
        equipment |= static_cast<uint16_t>(0x01 | (options.floppies - 1) << 6);
    le::Put16(m, 0x410, equipment);
    le::Put16(m, 0x413, options.memoryKb);
    le::Put16(m, 0x41A, 0x1E);  // keyboard buffer head and tail: empty
    le::Put16(m, 0x41C, 0x1E);
    le::Put16(m, 0x480, 0x1E);
    le::Put16(m, 0x482, 0x3E);
    m[0x449] = options.monochrome ? 7 : 3;
    le::Put16(m, 0x44A, 80);
    le::Put16(m, 0x463, options.monochrome ? 0x3B4 : 0x3D4);
    m[0x475] = options.hardDisks;
    m[0x484] = 24;

    // DOS data: list of lists with the first MCB just below it and the NUL device.
    uint32_t lol = (uint32_t{kDosDataSegment} << 4) + kListOfListsOffset;
    le::Put16(m, lol - 2, kFirstMcb);
    uint32_t nul = lol + kNulHeaderOffset;
    le::Put16(m, nul, 0xFFFF);
    le::Put16(m, nul + 2, 0xFFFF);
    le::Put16(m, nul + 4, 0x8004);
    PutText(m, nul + 10, "NUL     ");
    m[lol + 0x20] = 5;   // number of block devices
    m[lol + 0x21] = 26;  // lastdrive

    // Memory blocks: DOS system data, COMMAND.COM and its environment, the
    // program's environment and the program, which owns the rest.
    const uint16_t top = static_cast<uint16_t>(options.memoryKb * 64);
    const uint16_t command = kFirstMcb + 0x00D0 + 1;  // MCB of COMMAND.COM's PSP
    const uint16_t commandEnv = command + 0x00A0 + 1;
    const uint16_t programEnv = commandEnv + 0x0020 + 1;
    const uint16_t program = programEnv + 0x0010 + 1;
    PutMcb(m, kFirstMcb, 'M', 0x0008, 0x00D0, "SD");
    PutMcb(m, command, 'M', command + 1, 0x00A0, "COMMAND");
    PutMcb(m, commandEnv, 'M', command + 1, 0x0020, "");
    PutMcb(m, programEnv, 'M', program + 1, 0x0010, "");
    PutMcb(m, program, 'Z', program + 1, static_cast<uint16_t>(top - program - 1), "");
    // COMMAND.COM's PSP starts with INT 20h and points to its environment.
    uint32_t psp = uint32_t(command + 1) << 4;
    m[psp] = 0xCD;
    m[psp + 1] = 0x20;
    le::Put16(m, psp + 0x2C, commandEnv + 1);
    PutText(m, uint32_t(commandEnv + 1) << 4, std::string_view("COMSPEC=C:\\COMMAND.COM\0\0", 24));
    psp = uint32_t(program + 1) << 4;
    m[psp] = 0xCD;
    m[psp + 1] = 0x20;
    le::Put16(m, psp + 2, top);
    le::Put16(m, psp + 0x16, command + 1);
    le::Put16(m, psp + 0x2C, programEnv + 1);
    PutText(m, uint32_t(programEnv + 1) << 4, std::string_view("COMSPEC=C:\\COMMAND.COM\0\0", 24));
    return {{kDosDataSegment, kListOfListsOffset}, kFirstMcb};
}

std::optional<std::vector<uint16_t>> WalkMcbChain(std::span<const uint8_t> m, uint16_t first) {
    std::vector<uint16_t> chain;
    uint32_t segment = first;
    while (true) {
        uint32_t at = segment << 4;
        if (at + 16 > m.size() || (m[at] != 'M' && m[at] != 'Z'))
            return std::nullopt;
        chain.push_back(static_cast<uint16_t>(segment));
        if (m[at] == 'Z')
            return chain;
        segment += le::Get16(m, at + 3) + 1u;
        if (segment > 0xFFFF)
            return std::nullopt;
    }
}

// Every block's chain runs to higher segments only, so what a walk from each
// segment finds is worked out once, from the top down: a hostile dump of blocks
// that each lead to the next costs one pass instead of one walk per segment.
std::optional<uint16_t> FindFirstMcb(std::span<const uint8_t> m, uint16_t topSegment) {
    constexpr uint32_t kSegments = 0x10000;
    constexpr uint32_t kLowest = 0x0040;
    // Per segment: the chain from it ends in a 'Z' block, and some block of it
    // ends at the memory-size word's top (with upper memory linked in, the block
    // at the top is an 'M' and the chain goes on).
    std::vector<uint8_t> ends(kSegments, 0), reachesTop(kSegments, 0);
    for (uint32_t segment = kSegments; segment-- > kLowest;) {
        uint32_t at = segment << 4;
        if (at + 16 > m.size() || (m[at] != 'M' && m[at] != 'Z'))
            continue;
        uint32_t end = segment + le::Get16(m, at + 3) + 1u;
        bool top = end == topSegment;
        if (m[at] == 'Z') {
            ends[segment] = 1;
            reachesTop[segment] = top;
        } else if (end < kSegments) {
            ends[segment] = ends[end];
            reachesTop[segment] = top || reachesTop[end];
        }
    }
    for (uint32_t segment = kLowest; segment < topSegment; ++segment)
        if (m[segment << 4] == 'M' && ends[segment] && reachesTop[segment])
            return static_cast<uint16_t>(segment);
    return std::nullopt;
}

std::string LoadMemoryDump(std::span<const uint8_t> dump, std::optional<uint16_t> firstMcb,
                           std::span<uint8_t> m, Layout& layout) {
    std::memset(m.data(), 0, m.size());
    if (dump.size() < 0x500)
        return "memory dump too short to hold the BIOS data area";
    std::copy_n(dump.begin(), std::min<size_t>(dump.size(), kAddressSpace), m.begin());
    uint16_t kb = le::Get16(m, 0x413);
    if (kb < 64 || kb > 1023)
        return "memory dump: memory size word 0040:0013 is " + std::to_string(kb) + "K";
    if (dump.size() < size_t{kb} * 1024)
        return "memory dump ends at " + std::to_string(dump.size() / 1024) +
               "K, below the top of conventional memory (" + std::to_string(kb) + "K)";
    uint16_t top = static_cast<uint16_t>(kb * 64);
    if (firstMcb) {
        if (!WalkMcbChain(m, *firstMcb))
            return "memory dump: no memory block chain at first_mcb " + std::to_string(*firstMcb);
    } else {
        firstMcb = FindFirstMcb(m, top);
        if (!firstMcb)
            return "memory dump: no memory block chain ending at " + std::to_string(kb) +
                   "K (set first_mcb)";
    }
    layout.firstMcb = *firstMcb;
    // DOS's own list of lists: the word below it names the first block and the
    // NUL device header follows at offset 22h.
    uint32_t limit = std::min<uint32_t>(uint32_t{*firstMcb} << 4, 0x10000);
    for (uint32_t lol = 0x502; lol + kNulHeaderOffset + 18 <= limit; ++lol) {
        if (le::Get16(m, lol - 2) == *firstMcb && HasNulHeader(m, lol)) {
            uint16_t segment = static_cast<uint16_t>((lol - 0x10) >> 4);
            layout.listOfLists = {segment, static_cast<uint16_t>(lol - (uint32_t{segment} << 4))};
            return "";
        }
    }
    // Not found (a dump cut from some other system): the first block's segment is
    // kept in the BIOS's inter-application area, which DOS never uses.
    le::Put16(m, kIca, *firstMcb);
    layout.listOfLists = {0x0040, static_cast<uint16_t>(kIca + 2 - 0x400)};
    return "";
}

}  // namespace platform::memory
