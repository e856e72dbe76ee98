// The Z2-type decoder: literals on a 1 bit; back-references whose distance is
// a negative word built from a high byte of codes and a low byte read whole,
// with length codes from 2 to 272; the end mark among the length-2 codes.
#include <algorithm>

#include "engine/packers/bit_reader.h"
#include "engine/packers/decoders.h"
#include "engine/packers/image_writer.h"
#include "engine/packers/literals.h"

namespace engine::packers {
namespace {

bool ShiftInto(BitReader& in, uint8_t& high) {
    unsigned bit = 0;
    if (!in.Bit(bit))
        return false;
    high = static_cast<uint8_t>(high << 1 | bit);
    return true;
}

// The long form (first bits 0 1): the rest of the high byte, then the length.
bool ReadLongForm(BitReader& in, uint8_t& high, unsigned& length) {
    unsigned bit = 0;
    if (!ShiftInto(in, high) || !in.Bit(bit))
        return false;
    if (bit == 0) {
        unsigned t = 2;
        for (int i = 0; i < 3; ++i) {
            if (!in.Bit(bit))
                return false;
            if (bit == 1)
                break;
            if (!ShiftInto(in, high))
                return false;
            t *= 2;
        }
        high = static_cast<uint8_t>(high - t);
    }
    length = 2;
    for (int i = 0; i < 4; ++i) {
        ++length;
        if (!in.Bit(bit))
            return false;
        if (bit == 1)
            return true;
    }
    if (!in.Bit(bit))
        return false;
    if (bit == 1) {
        if (!in.Bit(bit))
            return false;
        length = 7 + bit;
        return true;
    }
    if (!in.Bit(bit))
        return false;
    if (bit == 1) {
        uint8_t b;
        if (!in.Byte(b))
            return false;
        length = b + 17u;
        return true;
    }
    unsigned n = 0;
    if (!in.Bits(3, n))
        return false;
    length = n + 9;
    return true;
}

}  // namespace

size_t DecodeZ2(std::span<const uint8_t> block, std::span<uint8_t> image) {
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
        unsigned s = 0;
        uint8_t low;
        if (!in.Bit(s) || !in.Byte(low))
            break;
        uint8_t high = 0xFF;
        unsigned length = 2;
        if (s == 0) {
            if (!in.Bit(bit))
                break;
            if (bit == 1) {
                if (!ShiftInto(in, high) || !ShiftInto(in, high) || !ShiftInto(in, high))
                    break;
                --high;
            } else if (low == 0xFF) {
                break;  // end mark
            }
        } else if (!ReadLongForm(in, high, length)) {
            break;
        }
        auto distance = static_cast<int16_t>(high << 8 | low);
        if (!out.Copy(distance, length))
            break;
    }
    return out.Offset();
}

}  // namespace engine::packers
