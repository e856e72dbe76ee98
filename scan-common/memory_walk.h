// The regions of memory both scanners hand to the engine, in their order: low
// memory, the DOS memory blocks, and the top 80 KB below the end of conventional memory.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/virus_name.h"

namespace scan_common {

// Called with the position in KB before each block and each window of the top region.
using MemoryProgress = std::function<void(unsigned kb)>;

// Examines memory and returns the first virus number found (name filled), or 0.
//  - low memory: 0000:0000 up to the first memory block;
//  - each block of the chain above 32 paragraphs, for its size in paragraphs taken as
//    a byte count, from its contents; the last ('Z') block is not examined;
//  - the top 80 KB below the BIOS memory size (raised by 1 KB when not a multiple
//    of 64) in 1 KB windows.
uint16_t WalkMemory(const MemoryProgress& progress, engine::VirusName& name);

// The segment of the first memory block: the word just below the list of lists.
uint16_t FirstMemoryBlock();

}  // namespace scan_common
