// The PKLITE decoder: literals and back-references under one bit reader, the
// end mark in the extended length, and for EXE-type files the relocation data
// and the entry that follow the end mark.
#include "engine/packers/bit_reader.h"
#include "engine/packers/decoders.h"
#include "engine/packers/image_writer.h"
#include "engine/packers/literals.h"

namespace engine::packers {
namespace {

constexpr unsigned kEndMark = 0;

// The length of a back-reference, kEndMark at the end of the stream.
bool ReadLength(BitReader& in, unsigned& length) {
    unsigned code = 0;
    if (!in.Bits(2, code))
        return false;
    unsigned bit = 0;
    switch (code) {
        case 0b00:
            length = 3;
            return true;
        case 0b01:
            if (!in.Bit(bit))
                return false;
            if (bit == 0) {
                length = 2;
                return true;
            }
            uint8_t extra;
            if (!in.Byte(extra))
                return false;
            length = extra == 0xFF ? kEndMark : 10u + extra;
            return true;
        case 0b10:
            if (!in.Bit(bit))
                return false;
            length = 4 + bit;
            return true;
        default:
            if (!in.Bits(2, code))
                return false;
            length = 6 + code;
            return true;
    }
}

bool ReadDistanceHigh(BitReader& in, unsigned& high) {
    unsigned bit = 0;
    if (!in.Bit(bit))
        return false;
    if (bit == 1) {
        high = 0;
        return true;
    }
    unsigned code = 0;
    if (!in.Bits(3, code))
        return false;
    if (code < 2) {
        high = code + 1;
        return true;
    }
    if (!in.Bit(bit))
        return false;
    code = code << 1 | bit;
    if (code < 8) {
        high = code - 1;
        return true;
    }
    if (!in.Bit(bit))
        return false;
    code = code << 1 | bit;
    if (code <= 0b10110) {
        high = code - 9;
        return true;
    }
    if (!in.Bit(bit))
        return false;
    high = (code << 1 | bit) - 32;
    return true;
}

// After the end mark of an EXE-type stream: relocation groups (count n, then
// 2 * n + 2 bytes) up to a zero count, 4 bytes, then CS and IP.
bool ReadEntry(BitReader& in, uint32_t& entryOffset) {
    for (;;) {
        uint8_t n;
        if (!in.Byte(n))
            return false;
        if (n == 0)
            break;
        if (!in.Skip(2u * n + 2))
            return false;
    }
    uint16_t cs, ip;
    if (!in.Skip(4) || !in.Word(cs) || !in.Word(ip))
        return false;
    entryOffset = static_cast<uint16_t>(cs * 16u + ip);
    return true;
}

}  // namespace

size_t DecodePklite(std::span<const uint8_t> block, std::span<uint8_t> image, bool exeType,
                    uint32_t& entryOffset) {
    entryOffset = 0;
    BitReader in(block);
    ImageWriter out(image);
    for (;;) {
        unsigned bit = 0;
        if (!in.Bit(bit))
            break;
        if (bit == 0) {  // a literal
            if (!CopyLiterals(in, out, 0))
                break;
            continue;
        }
        unsigned length = 0;
        if (!ReadLength(in, length))
            break;
        if (length == kEndMark) {
            if (exeType)
                ReadEntry(in, entryOffset);
            break;
        }
        unsigned high = 0;
        if (length != 2 && !ReadDistanceHigh(in, high))
            break;
        uint8_t low;
        if (!in.Byte(low))
            break;
        if (!out.Copy(-static_cast<long>(high << 8 | low), length))
            break;
    }
    return out.Offset();
}

}  // namespace engine::packers
