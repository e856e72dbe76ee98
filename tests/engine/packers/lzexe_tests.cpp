// The LZEXE decoder on hand-written streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/packers/decoders.h"
#include "stream_builder.h"

namespace engine::packers {
namespace {

using testing::StreamBuilder;

// Returns just the bytes the decoder reports as written, so the comparisons also check its count.
std::string Decode(const std::vector<uint8_t>& block, size_t imageSize = 0x4000) {
    std::vector<uint8_t> image(imageSize, 0);
    size_t written = DecodeLzexe(block, image);
    return {image.begin(), image.begin() + static_cast<long>(written)};
}

// The end mark is a long reference with length byte 0. The builder is returned so that a case can
// add bits behind the mark.
StreamBuilder& End(StreamBuilder& s) {
    return s.Bits("0 1").Word(0x0000).Byte(0);
}

std::string History(size_t n) {
    std::string h;
    // The factor 13 is odd, so the 251 bytes used here all differ and a copy from a wrong distance
    // shows up.
    for (size_t i = 0; i < n; ++i)
        h += static_cast<char>((i * 13 + i / 256) & 0xFF);
    return h;
}

TEST(DecodeLzexe, LongWordFF05IsDistance251Length9) {
    std::string history = History(251);
    StreamBuilder s;
    for (char c : history)
        s.Bits("1").Byte(static_cast<uint8_t>(c));
    // The low three bits of 0xFF give 7 + 2 = 9 bytes. Its upper five bits go above the low byte
    // 0x05, making 0x1F05, and 0x1F05 - 0x2000 = -251.
    s.Bits("0 1").Word(0xFF05);
    End(s);
    EXPECT_EQ(Decode(s.Bytes()), history + history.substr(0, 9));
}

TEST(DecodeLzexe, BackReferenceForms) {
    struct Case {
        const char* name;
        std::vector<uint8_t> (*stream)();
        std::string expected;
    };
    // A short reference copies n + 2 bytes, so n = 3 from two back extends "ab" by five. A long
    // word with its low three bits clear takes its length from the next byte: 40 gives 41 copies
    // after the first z, 42 in all.
    const Case cases[] = {
        {"short n=3 distance 2 overlapping",
         [] {
             StreamBuilder s;
             s.Bits("1").Byte('a').Bits("1").Byte('b').Bits("0 0 11").Byte(0xFE);
             return End(s).Bytes();
         },
         "abababa"},
        {"short n=0 byte 0 is distance 256",
         [] {
             StreamBuilder s;
             for (int i = 0; i < 256; ++i)
                 s.Bits("1").Byte(i == 0 ? 'q' : i == 1 ? 'r' : '.');
             s.Bits("0 0 00").Byte(0x00);
             return End(s).Bytes();
         },
         "qr" + std::string(254, '.') + "qr"},
        {"long with length byte b + 1",
         [] {
             StreamBuilder s;
             s.Bits("1").Byte('z').Bits("0 1").Word(0xF8FF).Byte(40);  // distance 1
             return End(s).Bytes();
         },
         std::string(42, 'z')},
        {"segment mark writes nothing",
         [] {
             StreamBuilder s;
             s.Bits("1").Byte('a').Bits("0 1").Word(0x1234 & 0xF8FF).Byte(1).Bits("1").Byte('b');
             return End(s).Bytes();
         },
         "ab"},
        {"end mark stops before later literals",
         [] {
             StreamBuilder s;
             s.Bits("1").Byte('a');
             End(s).Bits("1").Byte('b');
             return s.Bytes();
         },
         "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.stream()), c.expected) << c.name;
}

TEST(DecodeLzexe, HostileAndTruncatedStreamsStopAtTheirEdges) {
    StreamBuilder s;
    s.Bits("1").Byte('a').Bits("0 1").Word(0xF8FF).Byte(40);
    std::vector<uint8_t> block = End(s).Bytes();
    // The reference would write 41 bytes, but the image has room for four after the literal.
    EXPECT_EQ(Decode(block, 5), "aaaaa");
    std::vector<uint8_t> cut(block.begin(), block.begin() + 4);  // the long word cut in half
    EXPECT_EQ(Decode(cut), "a");
    StreamBuilder before;
    // The byte 0xFD means three back with one byte written, so decoding must stop before the b.
    before.Bits("1").Byte('a').Bits("0 0 00").Byte(0xFD).Bits("1").Byte('b');  // 3 back
    EXPECT_EQ(Decode(End(before).Bytes()), "a");
}

TEST(DecodeLzexe, RandomBlocksStayInBounds) {
    // The fixed seed repeats the same blocks on each run.
    std::mt19937 random(2);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> block(random() % 600);
        for (uint8_t& b : block)
            b = static_cast<uint8_t>(random());
        std::vector<uint8_t> image(random() % 300);
        EXPECT_LE(DecodeLzexe(block, image), image.size());
    }
}

}  // namespace
}  // namespace engine::packers
