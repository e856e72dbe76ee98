// The real-mode address space: one 1 MiB array (from a dump or a synthetic
// DOS layout), read through here by the programs and the engine.
#pragma once

#include <cstdint>
#include <span>

#include "platform/dos_types.h"

namespace platform::memory {

constexpr uint32_t kAddressSpace = 1u << 20;

// The whole address space, read-only, linear address 0 upward.
std::span<const uint8_t> View();
// Writable view for machine set-up and tests (specimens placed in memory).
std::span<uint8_t> MutableView();

uint8_t ReadByte(FarPointer at);
uint16_t ReadWord(FarPointer at);
// Copies bytes from a linear address; wraps at 1 MiB as the 8086 does.
void Read(uint32_t linear, std::span<uint8_t> out);

// DOS list of lists (INT 21h function 52h): the word just below it is the
// segment of the first memory control block.
FarPointer ListOfLists();

}  // namespace platform::memory
