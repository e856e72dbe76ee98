// What the four packed-file scans share: taking the compressed data from the
// file into a block of its own, and running TraceAndMatch on the image.
//
// Sizes of 64 KB and more. The sizes come from 16-bit fields, but several
// reach 64 KB or beyond: the PKLITE COM data (word + 2, up to 65,537 bytes),
// the Z1 and Z2 data (2 x word, up to 131,070), the PKLITE EXE and LZEXE data
// (paragraphs, up to 1,048,560), the Z1 image (word + 51, up to 65,586) and
// the LZEXE image (two paragraph counts, up to 2 MB). Such files are unpacked
// in full: every block is taken at the size its fields give and the data is
// read in pieces of at most 65,535 bytes, as a DOS read moves them. So a virus
// in the part of a program past 64 KB, or reached only through data past
// 64 KB, is found like any other; a file whose fields claim more than it
// holds just decodes zeros for the rest. The one cap is the format's own: the
// PKLITE image size is kept in 16 bits (at most 65,520 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/scan_state.h"
#include "platform/heap.h"
#include "platform/little_endian.h"

namespace engine::packers {

// Moves the file to offset; false unless it lands exactly there.
bool SeekExactly(const ScanState& state, uint32_t offset);

// Fills block from the file's current position; what the file cannot fill is
// set to zero bytes. Short reads are not failures.
void ReadFromFile(const ScanState& state, std::span<uint8_t> block);

// A zero-filled block of size bytes with the file's bytes from offset on;
// empty when the memory cannot be had.
platform::heap::Block ReadBlockAt(const ScanState& state, uint32_t offset, size_t size);

// Runs TraceAndMatch with the current byte at the image's offset 0 and the
// image entry offset to move to, then points the state back at its buffer.
int ScanImage(ScanState& state, std::span<uint8_t> image, uint32_t entryOffset);

// The little-endian word at offset of the scan buffer.
inline uint16_t BufferWord(const ScanState& state, size_t offset) {
    return platform::le::Get16(state.buffer, offset);
}

}  // namespace engine::packers
