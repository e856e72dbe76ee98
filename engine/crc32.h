// The pattern file's CRC-32: the reflected polynomial 0xEDB88320 of the common
// CRC-32, but with the register starting at 0 and no final inversion, so the
// nine digits "123456789" give 0x2DFD2D88.
#pragma once

#include <cstdint>
#include <span>

namespace engine {

// Continues crc over bytes; start with 0 for a whole section.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace engine
