// ScanBootSector and ScanMemory (declared in engine.h): the two matchers that
// compare a sector the caller read, or a region of memory the caller chose,
// with the boot signature table and the memory-marked signature records.
#pragma once

#include <cstddef>

#include "engine/engine.h"

namespace engine {

// Memory regions are searched in chunks of at most this many bytes, each chunk
// after the first starting kChunkOverlap bytes before the end of the previous one.
inline constexpr size_t kMemoryChunk = 2048;
inline constexpr size_t kChunkOverlap = 16;

}  // namespace engine
