// Where a program starts executing, from its first bytes: the I/O that no scanner
// of entry-point signatures can avoid is one read at the start and one read here.
#pragma once

#include <cstdint>
#include <span>

namespace bench {

inline uint16_t Word(std::span<const uint8_t> b, size_t at) {
    return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}

// EXE-type: the entry from the header (modulo 1 MiB, as DOS computes it); COM-type:
// the target of a leading near or short jump, else offset 0.
inline uint32_t EntryOffset(std::span<const uint8_t> head) {
    if (head.size() < 28)
        return 0;
    if ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M')) {
        uint32_t paragraphs = Word(head, 8) + Word(head, 0x16);
        return (paragraphs * 16 + Word(head, 0x14)) & 0xFFFFF;
    }
    if (head[0] == 0xE9 || head[0] == 0xE8)
        return static_cast<uint16_t>(Word(head, 1) + 3);
    if (head[0] == 0xEB)
        return head[1] + 2u;
    return 0;
}

}  // namespace bench
