// Fuzz harness of the four decoders, called directly: the first byte picks the
// decoder, the next two the image size, the rest is the compressed block. Every
// decoder must stay inside block and image whatever the stream says.
#include <vector>

#include "engine/packers/decoders.h"
#include "tests/fuzz/harness.h"

namespace fuzz {

int FuzzDecoders(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    unsigned which = data[0] % 5;
    size_t imageSize = static_cast<size_t>(data[1] | data[2] << 8) + (which == 3 ? 51 : 0);
    // Exactly sized blocks, so that AddressSanitizer sees every step outside them.
    std::vector<uint8_t> block(data + 3, data + size);
    std::vector<uint8_t> image(imageSize);
    uint32_t entry = 0;
    size_t written = 0;
    namespace p = engine::packers;
    switch (which) {
        case 0:
            written = p::DecodePklite(block, image, false, entry);
            break;
        case 1:
            written = p::DecodePklite(block, image, true, entry);
            break;
        case 2:
            written = p::DecodeLzexe(block, image);
            break;
        case 3: {
            uint16_t key = block.size() >= 2 ? static_cast<uint16_t>(block[0] | block[1] << 8) : 0;
            uint16_t count = static_cast<uint16_t>(imageSize);
            p::UndoChainedXor(block, key);
            written = p::DecodeZ1(block, count, image);
            break;
        }
        default:
            written = p::DecodeZ2(block, image);
            break;
    }
    if (written > image.size())
        Fail("a decoder reported more bytes than its image holds");
    if (entry > 0xFFFF)
        Fail("the PKLITE entry offset left 16 bits");
    return 0;
}

}  // namespace fuzz
