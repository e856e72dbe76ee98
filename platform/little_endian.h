// Little-endian fields of DOS data (boot sectors, directory entries, partition
// tables, memory blocks, EXE headers, pattern files): the one place where their
// bytes are put together and taken apart. The span forms take a byte offset
// into a span that holds the whole field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::le {

constexpr uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
constexpr uint32_t Get32(const uint8_t* p) {
    return uint32_t{Get16(p)} | uint32_t{Get16(p + 2)} << 16;
}
constexpr void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void Put32(uint8_t* p, uint32_t v) {
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

constexpr uint16_t Get16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
constexpr uint32_t Get32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{Get16(b, at)} | uint32_t{Get16(b, at + 2)} << 16;
}
constexpr void Put16(std::span<uint8_t> b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
constexpr void Put32(std::span<uint8_t> b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace platform::le
