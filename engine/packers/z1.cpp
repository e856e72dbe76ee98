// The Z1-type decoder: the chained XOR over the data words, then run-length
// decoding from byte 83 of the decoded data, as long as the count allows.
#include "engine/packers/decoders.h"
#include "engine/packers/image_writer.h"

namespace engine::packers {

namespace {
constexpr size_t kRunInputStart = 83;
constexpr uint8_t kRunMark = 0xD5;
}  // namespace

void UndoChainedXor(std::span<uint8_t> block, uint16_t key) {
    for (size_t i = 0; i + 1 < block.size(); i += 2) {
        uint16_t word = static_cast<uint16_t>((block[i] | block[i + 1] << 8) ^ key);
        block[i] = static_cast<uint8_t>(word);
        block[i + 1] = static_cast<uint8_t>(word >> 8);
        key = word;
    }
}

size_t DecodeZ1(std::span<const uint8_t> block, uint16_t count, std::span<uint8_t> image) {
    ImageWriter out(image);
    long left = long{count} + 1;
    size_t in = kRunInputStart;
    while (left > 2) {
        if (in >= block.size())
            break;
        uint8_t c = block[in++];
        if (c != kRunMark) {
            if (!out.Put(c))
                break;
            left -= 1;
            continue;
        }
        if (block.size() - in < 2)
            break;
        uint8_t value = block[in];
        unsigned repeat = block[in + 1];
        in += 2;
        bool room = true;
        for (unsigned i = 0; i <= repeat && room; ++i)
            room = out.Put(value);
        if (!room)
            break;
        left -= 3;
    }
    return out.Offset();
}

}  // namespace engine::packers
