// Building the machine's 1 MiB address space: a clean synthetic DOS layout, or a
// raw memory dump, and finding the memory control block chain and the list of
// lists in it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos_types.h"

namespace platform::memory {

struct Layout {
    FarPointer listOfLists;  // the word just below it is firstMcb
    uint16_t firstMcb = 0;
};

struct SyntheticOptions {
    uint16_t memoryKb = 640;
    bool monochrome = false;
    uint8_t floppies = 1;
    uint8_t hardDisks = 1;
};

// Fills memory (kAddressSpace bytes) with interrupt vectors, the BIOS data area,
// DOS data holding the list of lists and an MCB chain ending in 'Z' at the top;
// the rest is zeros. zeroed: memory holds nothing but zeros already (fresh
// pages, which are then left untouched where the machine keeps nothing).
Layout BuildSyntheticMemory(std::span<uint8_t> memory, const SyntheticOptions& options,
                            bool zeroed = false);

// Copies a dump (linear address 0 upward) into memory and finds its chain: from
// firstMcb when given, else by walking. Returns "" or the reason it cannot be used.
std::string LoadMemoryDump(std::span<const uint8_t> dump, std::optional<uint16_t> firstMcb,
                           std::span<uint8_t> memory, Layout& layout);

// The segments of the chain from first: every block 'M' until one 'Z'; nullopt
// when a type byte is neither or the chain leaves the address space.
std::optional<std::vector<uint16_t>> WalkMcbChain(std::span<const uint8_t> memory, uint16_t first);

// The lowest segment whose chain walks to a 'Z' block and has a block that ends at
// topSegment. Linear in the size of memory, whatever the dump holds.
std::optional<uint16_t> FindFirstMcb(std::span<const uint8_t> memory, uint16_t topSegment);

}  // namespace platform::memory
