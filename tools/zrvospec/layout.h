// Byte-level helpers shared by the specimen layouts: little-endian words, the
// harmless entry code every runnable specimen body starts with, and its text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/little_endian.h"

namespace tools::specimens::detail {

using Bytes = std::vector<uint8_t>;

inline uint16_t GetWord(std::span<const uint8_t> b, size_t at) {
    return platform::le::Get16(b, at);
}
// Grows the specimen to hold the word when it is shorter.
inline void PutWord(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2)
        b.resize(at + 2, 0);
    platform::le::Put16(b, at, v);
}
// Element by element: GCC 12 at -O2 misreads the bounds of the block copies
// that vector's range insert and resize compile to (-Warray-bounds).
inline void Append(Bytes& b, std::span<const uint8_t> more) {
    b.reserve(b.size() + more.size());
    for (uint8_t x : more)
        b.push_back(x);
}
inline void PadTo(Bytes& b, size_t size) {
    if (b.size() < size) {
        b.reserve(size);
        while (b.size() < size)
            b.push_back(0);
    }
}
inline size_t Align16(size_t n) {
    return (n + 15) & ~size_t{15};
}

// The line a runnable specimen prints: "<name>: harmless test specimen".
// Its first 15 bytes are the specimen's signature.
std::string MessageText(std::string_view name);

// push cs / pop ds / mov ah,9 / mov dx,msg / int 21h / mov ax,4C00h / int 21h,
// followed by the message ended with '$'. `entryAddress` is the offset of the
// code's first byte in the code segment it runs in.
inline constexpr size_t kEntryCodeSize = 14;
Bytes EntryCode(std::string_view name, uint16_t entryAddress);
// Size of EntryCode(name, ...): code, message and the '$'.
size_t EntryCodeLength(std::string_view name);

// The 15 signature bytes of a specimen: the start of its message.
Bytes SignatureOf(std::string_view name);

}  // namespace tools::specimens::detail
