// The packed files' layouts as the engine's checks and scans read them, for
// the round-trip tests: checks, size fields, compressed block, decoding.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/packers/decoders.h"
#include "tools/packers/encoders.h"

namespace tools::packers::testing {

using Bytes = std::vector<uint8_t>;

// Rebuilds the plain program from a packed file in the way the scans read it. The first two bytes
// tell an EXE file from a COM file, fixed bytes confirm the packer the caller names, and words
// stored in the file give the sizes of the block and of the image before an engine decoder fills
// that image. The three small readers check bounds, so a short file yields zeros or a mismatch. A
// failed check returns early with recognised still false, and it becomes true after the switch.
inline uint16_t Word(const Bytes& b, size_t at) {
    return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}

inline Bytes Slice(const Bytes& file, size_t from, size_t size) {
    Bytes block(size, 0);  // what the file cannot fill reads as zero
    for (size_t i = 0; i < size && from + i < file.size(); ++i)
        block[i] = file[from + i];
    return block;
}

inline bool Equal(const Bytes& file, size_t at, std::vector<uint8_t> expected) {
    return at + expected.size() <= file.size() &&
           std::equal(expected.begin(), expected.end(), file.begin() + static_cast<long>(at));
}

struct Unpacked {
    bool recognised = false;
    Bytes image;
    // Stays 0 for Z1 and Z2, whose branches do not touch it.
    uint32_t entry = 0;
};

// Header paragraphs plus CS, times 16, plus IP, kept to 20 bits so that a high CS wraps as a
// negative one. With 7 header paragraphs, CS 0xFFF0 and IP 0x100 the sum is 0x100070, which wraps
// to 0x70, the first byte after the header.
inline uint32_t EntryPoint(const Bytes& file) {
    return ((uint32_t{Word(file, 8)} + Word(file, 0x16)) * 16 + Word(file, 0x14)) & 0xFFFFF;
}

// The checks and layouts of the four kinds, as the scans read them.
inline Unpacked UnpackAsScanned(Packer packer, const Bytes& file) {
    Unpacked u;
    bool exe = file.size() >= 2 &&
               ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
    switch (packer) {
        case Packer::kPklite: {
            size_t base = 0;
            if (exe) {
                uint32_t e = EntryPoint(file);
                if (!Equal(file, 30, {'P', 'K', 'L', 'I', 'T', 'E'}) || Word(file, 0x14) != 0x100 ||
                    Word(file, 0x16) != 0xFFF0 || e + 28 >= 1024 || file[e + 28] != 0x19)
                    return u;
                base = e;
            } else if (!Equal(file, 46, {'P', 'K', 'L', 'I', 'T', 'E'})) {
                return u;
            }
            uint16_t w = Word(file, base + 1);
            // The size is in paragraphs and is cut to 16 bits. From 0x1000 on the product would
            // wrap (0x1000 * 16 gives 0), so 0xFFFF stands in and yields 0xFFF0 bytes.
            u.image.assign(static_cast<uint16_t>((w >= 0x1000 ? 0xFFFF : w) * 16), 0);
            Bytes block = exe ? Slice(file, base + 0x1D0, size_t{Word(file, base + 4)} * 16)
                              : Slice(file, 0x1C0, size_t{Word(file, 4)} + 2);
            engine::packers::DecodePklite(block, u.image, exe, u.entry);
            break;
        }
        case Packer::kLzexe: {
            uint32_t e = EntryPoint(file);
            if (!exe || e < 18 || e >= file.size() || file[e] != 0x06 ||
                !Equal(file, e + 22, {0x31, 0xED, 0xFD, 0xAC, 0x01, 0xC5, 0xAA, 0xE2, 0xFA, 0x8B}))
                return u;
            // The size words lie in the 18 bytes before the entry point; the e < 18 test above
            // keeps this subtraction from going below zero.
            size_t s = size_t{Word(file, e - 18 + 8)} * 16;
            u.image.assign(s + size_t{Word(file, e - 18 + 10)} * 16, 0);
            u.entry = uint32_t{Word(file, e - 18 + 2)} * 16 + Word(file, e - 18);
            // The block ends where those 18 bytes begin, so a larger s would start before the
            // file.
            if (s > e - 18 || u.image.size() < u.entry)
                return u;
            engine::packers::DecodeLzexe(Slice(file, e - 18 - s, s), u.image);
            break;
        }
        case Packer::kZ1: {
            if (exe || file.size() < 38 || file[0] != 0xEB ||
                !Equal(file, 29, {0xFC, 0xAD, 0x33, 0xC2, 0xAB, 0x8B, 0xD0, 0xE2, 0xF8}))
                return u;
            Bytes block = Slice(file, 38, size_t{Word(file, 8)} * 2);
            // The XOR layer lies over the compressed block, so it comes off in place before
            // decoding.
            engine::packers::UndoChainedXor(block, Word(file, 2));
            u.image.assign(size_t{Word(file, 10)} + 51, 0);
            engine::packers::DecodeZ1(block, Word(file, 6), u.image);
            break;
        }
        case Packer::kZ2: {
            if (exe || file.size() < 37 || file[0] != 0xBF ||
                !Equal(file, 17, {0xFD, 0xF3, 0xA5, 0xFC, 0x8B, 0xF7, 0xBF, 0x00, 0x01}))
                return u;
            u.image.assign(Word(file, 1), 0);
            engine::packers::DecodeZ2(Slice(file, 37, size_t{Word(file, 15)} * 2), u.image);
            break;
        }
    }
    u.recognised = true;
    return u;
}

}  // namespace tools::packers::testing
