// The Z1-type decoder: the chained XOR over the data words, then run-length
// decoding from byte 83 of the decoded data, as long as the count allows.
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/packers/decoders.h"
#include "engine/packers/image_writer.h"
#include "platform/little_endian.h"

namespace engine::packers {

namespace {
constexpr size_t kRunInputStart = 83;
constexpr uint8_t kRunMark = 0xD5;

// The bytes before the first run mark; all of them when there is none.
std::span<const uint8_t> UpToRunMark(std::span<const uint8_t> bytes) {
    const void* mark = std::memchr(bytes.data(), kRunMark, bytes.size());
    if (mark == nullptr)
        return bytes;
    return bytes.first(static_cast<size_t>(static_cast<const uint8_t*>(mark) - bytes.data()));
}
}  // namespace

void UndoChainedXor(std::span<uint8_t> block, uint16_t key) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Each decoded word is the key XOR all the stored words up to it, so
        // four words at a time are a running XOR over the 16-bit lanes of one
        // 64-bit load (the lowest lane first, as the words lie).
        for (; block.size() - i >= 8; i += 8) {
            uint64_t lanes = 0;
            std::memcpy(&lanes, block.data() + i, 8);
            lanes ^= lanes << 16;
            lanes ^= lanes << 32;
            lanes ^= uint64_t{key} * 0x0001'0001'0001'0001;
            std::memcpy(block.data() + i, &lanes, 8);
            key = static_cast<uint16_t>(lanes >> 48);
        }
    }
    for (; i + 1 < block.size(); i += 2) {
        uint16_t word = static_cast<uint16_t>(platform::le::Get16(block, i) ^ key);
        platform::le::Put16(block, i, word);
        key = word;
    }
}

size_t DecodeZ1(std::span<const uint8_t> block, uint16_t count, std::span<uint8_t> image) {
    ImageWriter out(image);
    long left = long{count} + 1;
    size_t in = kRunInputStart;
    while (left > 2 && in < block.size()) {
        if (block[in] != kRunMark) {
            // Plain bytes, each lowering the count by 1: all of them up to the
            // next run mark at once, as many as the count and the block allow.
            std::span<const uint8_t> plain = UpToRunMark(
                block.subspan(in, std::min(block.size() - in, static_cast<size_t>(left - 2))));
            in += plain.size();
            left -= static_cast<long>(plain.size());
            if (!out.Put(plain))
                break;
            continue;
        }
        if (block.size() - in < 3)
            break;
        uint8_t value = block[in + 1];
        unsigned repeat = block[in + 2];
        in += 3;
        if (!out.Fill(value, repeat + 1u))
            break;
        left -= 3;
    }
    return out.Offset();
}

}  // namespace engine::packers
