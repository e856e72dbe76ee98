// The bytes a trace may look at: which of them the scan buffer or the image
// holds, signature comparison, reads at a file position, and name copies.
// Every look at the scanned program goes through these, so that a truncated
// or hostile file can never make the engine read outside what it holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "engine/scan_state.h"

namespace engine {

// Index into state.held one past the last byte held: the whole image for a
// packed file, the valid count from the current byte on for a plain one.
inline int64_t HeldEnd(const ScanState& state) {
    const auto size = static_cast<int64_t>(state.held.size());
    if (state.inImage)
        return size;
    const int64_t end =
        static_cast<int64_t>(state.current) + std::max<int64_t>(state.validCount, 0);
    return std::min(end, size);
}

// Are the count bytes from offset (counted from the current byte) all held?
// Inline: the trace and the built-in detections ask this for nearly every byte.
inline bool Holds(const ScanState& state, int64_t offset, int64_t count = 1) {
    // A hop before the start of an image leaves the current index wrapped
    // around; read as signed it is negative and holds nothing.
    const int64_t first = static_cast<int64_t>(state.current) + offset;
    return first >= 0 && count >= 0 && first + count <= HeldEnd(state);
}

// The byte at offset from the current byte; only for bytes that Holds confirmed.
inline uint8_t ByteAt(const ScanState& state, int64_t offset) {
    return state.held[static_cast<size_t>(static_cast<int64_t>(state.current) + offset)];
}

// Does the 42-byte signature record match at bytes[at]? The first byte is
// compared with the complement of record byte 27, as it is held in memory.
// A switched-off record, a length outside 1..15 or bytes beyond end never match.
bool SignatureMatches(std::span<const uint8_t> bytes, int64_t at, const uint8_t* record);

// Does the record match at offset from the current byte?
bool SignatureMatchesHere(const ScanState& state, int64_t offset, const uint8_t* record);

// Reads up to into.size() bytes of the file at filePosition; returns the count
// read (0 when the position cannot be reached or nothing is there).
uint16_t ReadAt(const ScanState& state, uint32_t filePosition, std::span<uint8_t> into);

// Copies a zero-terminated name of at most 15 characters from a 16-byte field.
void CopyName(VirusName& name, const uint8_t* field);

}  // namespace engine
