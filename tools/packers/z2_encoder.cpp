// Z2-type files: a bit-coded LZ77 stream with negative distances after the
// 37-byte entry code the check recognises.
#include <algorithm>

#include "tools/packers/bit_writer.h"
#include "tools/packers/encoders.h"
#include "tools/packers/exe_program.h"
#include "tools/packers/lz_match.h"

namespace tools::packers {
namespace {

// Packs a COM program as literals and back references and puts the padded stream behind an entry
// block that records the image size and the stream's word count. PackZ2 drives the greedy parse;
// PutMatch writes length 2 in a short form and longer matches in a form that goes through PutHigh
// and PutLength. Distances are stored as negative 16-bit words, so the limit 8192 becomes 0xE000
// and the high byte stays within 0xE0 to 0xFF.
constexpr size_t kDataOffset = 37;
constexpr size_t kMaxDistance = 8192;
constexpr size_t kMaxLength = 255 + 17;

// The high byte of the distance word in the long form (0xE0 to 0xFF).
void PutHigh(BitWriter& out, unsigned high) {
    // Nearer distances get shorter codes, of 2, 3, 5, 7 or 8 bits. The constants added below leave
    // the emitted low bits of high unchanged: 0xFA becomes 0xFE and gives 1 0 0 0 1.
    if (high >= 0xFE) {
        out.Bit(high & 1);
        out.Bit(1);
    } else if (high >= 0xFC) {
        out.Bit((high + 2) & 1);
        out.Bit(0);
        out.Bit(1);
    } else if (high >= 0xF8) {
        unsigned h = high + 4;
        out.Bit(h >> 1 & 1);
        out.Bit(0);
        out.Bit(0);
        out.Bit(h & 1);
        out.Bit(1);
    } else if (high >= 0xF0) {
        unsigned h = high + 8;
        out.Bit(h >> 2 & 1);
        out.Bit(0);
        out.Bit(0);
        out.Bit(h >> 1 & 1);
        out.Bit(0);
        out.Bit(h & 1);
        out.Bit(1);
    } else {
        // The longest form carries four bits of high and has no closing 1: 0xE5 gives 0 0 0 1 0 0
        // 0 1.
        unsigned h = high + 16;
        out.Bit(h >> 3 & 1);
        out.Bit(0);
        out.Bit(0);
        out.Bit(h >> 2 & 1);
        out.Bit(0);
        out.Bit(h >> 1 & 1);
        out.Bit(0);
        out.Bit(h & 1);
    }
}

void PutLength(BitWriter& out, size_t length) {
    if (length <= 6) {
        out.Bits(static_cast<int>(length - 2), 1);  // length - 3 zeros, then a 1
        return;
    }
    // Lengths 3 to 6 have a 1 within their first four bits, so four zeros announce a longer form.
    // Length 20 gives 0000, 01 and the byte 3.
    out.Bits(4, 0);
    if (length <= 8) {
        out.Bit(1);
        out.Bit(static_cast<unsigned>(length - 7));
    } else if (length <= 16) {
        out.Bits(2, 0b00);
        out.Bits(3, static_cast<unsigned>(length - 9));
    } else {
        out.Bits(2, 0b01);
        out.Byte(static_cast<uint8_t>(length - 17));
    }
}

void PutMatch(BitWriter& out, const Match& m) {
    // Distance 300 becomes 0xFED4, split into high 0xFE and low 0xD4.
    auto word = static_cast<uint16_t>(-static_cast<long>(m.distance));
    unsigned high = word >> 8;
    auto low = static_cast<uint8_t>(word);
    out.Bit(0);
    if (m.length == 2) {
        out.Bit(0);
        out.Byte(low);
        if (high == 0xFF) {
            out.Bit(0);
        } else {
            out.Bit(1);
            // The parse filter holds length 2 to distance 2304, so high is 0xF7 to 0xFE here and
            // maps to 0 to 7 without overlap.
            out.Bits(3, (high + 1) & 7);
        }
        return;
    }
    out.Bit(1);
    out.Byte(low);
    PutHigh(out, high);
    PutLength(out, m.length);
}

}  // namespace

std::vector<uint8_t> PackZ2(std::span<const uint8_t> comProgram) {
    if (comProgram.size() > kZ2ImageLimit)
        return {};
    BitWriter out;
    ParseGreedy(
        comProgram, kMaxDistance, kMaxLength,
        // Length 2 reaches 2304 bytes back; its nearest distance, 1, would read as the end mark.
        [](const Match& m) { return m.length > 2 || (m.distance >= 2 && m.distance <= 2304); },
        [&](uint8_t value) {
            out.Bit(1);
            out.Byte(value);
        },
        [&](const Match& m) { PutMatch(out, m); });
    // The end mark is the short form for length 2 at distance 1: low byte 0xFF, then the 0 that
    // stands for high 0xFF.
    out.Bit(0);
    out.Bit(0);
    out.Byte(0xFF);
    out.Bit(0);
    std::vector<uint8_t> data = out.Finish();
    // The entry code counts the data in words, so an odd stream gets a zero byte.
    if (data.size() % 2 != 0)
        data.push_back(0);
    if (data.size() / 2 > 0xFFFF)
        return {};

    std::vector<uint8_t> file(kDataOffset, 0);
    file[0] = 0xBF;  // mov di, image size
    Put16(file, 1, static_cast<uint16_t>(comProgram.size()));
    const uint8_t exitCode[] = {0xB8, 0x00, 0x4C, 0xCD, 0x21};
    std::copy(std::begin(exitCode), std::end(exitCode), file.begin() + 3);
    Put16(file, 15, static_cast<uint16_t>(data.size() / 2));
    const uint8_t mark[] = {0xFD, 0xF3, 0xA5, 0xFC, 0x8B, 0xF7, 0xBF, 0x00, 0x01};
    std::copy(std::begin(mark), std::end(mark), file.begin() + 17);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

}  // namespace tools::packers
