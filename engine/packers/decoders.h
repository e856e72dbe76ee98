// The four unpacking routines as pure functions: a compressed block in, the
// program image out. Reads stay inside the block and writes inside the image;
// a stream that would leave either ends there. Each returns the number of image
// bytes written from offset 0 on and sets every byte after them to zero: the
// image need not be cleared first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine::packers {

// exeType: after the end mark the stream carries the relocation data and the
// entry; entryOffset receives (CS * 16 + IP) in 16 bits, or 0 when the stream
// ends before it (and always 0 for COM-type files).
size_t DecodePklite(std::span<const uint8_t> block, std::span<uint8_t> image, bool exeType,
                    uint32_t& entryOffset);

size_t DecodeLzexe(std::span<const uint8_t> block, std::span<uint8_t> image);

// Undoes the Z1 kind's chained XOR in place, word by word: each word is XORed
// with the key, and the word just decoded becomes the next key.
void UndoChainedXor(std::span<uint8_t> block, uint16_t key);

// block: the decoded data, run-length input from byte 83 on. count: the word at
// offset 6 of the file.
size_t DecodeZ1(std::span<const uint8_t> block, uint16_t count, std::span<uint8_t> image);

size_t DecodeZ2(std::span<const uint8_t> block, std::span<uint8_t> image);

}  // namespace engine::packers
