// The LZEXE decoder: literals on a 1 bit, short back-references within 256
// bytes and long ones within 8192, the end and segment marks of the long form.
#include "engine/packers/bit_reader.h"
#include "engine/packers/decoders.h"
#include "engine/packers/image_writer.h"
#include "engine/packers/literals.h"

namespace engine::packers {

size_t DecodeLzexe(std::span<const uint8_t> block, std::span<uint8_t> image) {
    BitReader in(block);
    ImageWriter out(image);
    for (;;) {
        unsigned bit = 0;
        if (!in.Bit(bit))
            break;
        if (bit == 1) {  // a literal
            if (!CopyLiterals(in, out, 1))
                break;
            continue;
        }
        if (!in.Bit(bit))
            break;
        unsigned length = 0;
        unsigned distance = 0;
        if (bit == 0) {
            unsigned n = 0;
            uint8_t b;
            if (!in.Bits(2, n) || !in.Byte(b))
                break;
            length = n + 2;
            distance = 256u - b;
        } else {
            uint16_t v;
            if (!in.Word(v))
                break;
            distance = 8192u - ((v >> 11) * 256u + (v & 0xFFu));
            unsigned n = (v >> 8) & 7u;
            if (n != 0) {
                length = n + 2;
            } else {
                uint8_t b;
                if (!in.Byte(b) || b == 0)
                    break;
                if (b == 1)
                    continue;  // segment mark
                length = b + 1u;
            }
        }
        if (!out.Copy(-static_cast<long>(distance), length))
            break;
    }
    return out.Offset();
}

}  // namespace engine::packers
