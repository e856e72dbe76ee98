// The Z2-type decoder on hand-written streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/packers/decoders.h"
#include "stream_builder.h"

namespace engine::packers {
namespace {

using testing::StreamBuilder;

// Checks DecodeZ2 on streams in which bit 1 leads a literal and bit 0 a back-reference. Tests put
// literals and copies into a StreamBuilder, close it with End and compare the result of Decode
// with text built byte by byte. The image starts out filled with 0x77, since the decoder must
// clear it itself. Bits and Byte calls have to follow the decoder's reading order, because both
// kinds of data share one stream.
std::string Decode(const std::vector<uint8_t>& block, size_t imageSize = 0x4000) {
    std::vector<uint8_t> image(imageSize, 0x77);
    size_t written = DecodeZ2(block, image);
    return {image.begin(), image.begin() + static_cast<long>(written)};
}

// This is the code of a 2-byte copy from distance 1, which therefore can't be used as a copy. It
// returns the same builder, so a test can go on appending after the mark.
StreamBuilder& End(StreamBuilder& s) {
    return s.Bits("0 0").Byte(0xFF).Bits("0");
}

// Adding i / 256 makes neighbouring 256-byte stretches differ, so a wrong high byte of the
// distance gives other text.
std::string History(size_t n) {
    std::string h;
    for (size_t i = 0; i < n; ++i)
        h += static_cast<char>((i * 11 + i / 256) & 0xFF);
    return h;
}

TEST(DecodeZ2, EndMarkIsZeroZeroByteFFZero) {
    StreamBuilder s;
    s.Bits("1").Byte('a');
    End(s).Bits("1").Byte('b');
    EXPECT_EQ(Decode(s.Bytes()), "a");
}

TEST(DecodeZ2, ClearsTheImageFirst) {
    StreamBuilder s;
    s.Bits("1").Byte('a');
    std::vector<uint8_t> image(8, 0x77);
    // One byte is written, yet the seven behind it must turn from 0x77 to 0.
    EXPECT_EQ(DecodeZ2(End(s).Bytes(), image), 1u);
    EXPECT_EQ(image, (std::vector<uint8_t>{'a', 0, 0, 0, 0, 0, 0, 0}));
}

// Each case is the bits after the leading 0 of a back-reference, split around
// the low byte; the copy comes from distance (high, low) back.
TEST(DecodeZ2, DistanceAndLengthCodes) {
    // The high byte starts as 0xFF and takes in bits from the right. In the row 0 0 0 0 1 it
    // becomes 0xFE, then 0xFC, and 4 is taken off, giving 0xF8; each further pair of bits doubles
    // the amount taken off, up to 16.
    struct Case {
        const char* before;  // the bit s
        uint8_t low;
        const char* after;
        int lengthByte;  // -1: none
        int distance;    // negative
        // Codes 1, 01, 001 and 0001 give 3 to 6; 0000 10 and 0000 11 give 7 and 8; 0000 00 and
        // three bits give 9 to 16; 0000 01 gives 17 plus the length byte, at most 272.
        size_t length;
    };
    const Case cases[] = {
        {"0", 0xFE, "0", -1, -2, 2},
        {"0", 0x00, "0", -1, -256, 2},
        {"0", 0x10, "1 111", -1, 0xFE10 - 0x10000,
         2},  // high 0xFF, shifted in 111 = 0xFF, lowered by 1
        {"0", 0x10, "1 000", -1, 0xF710 - 0x10000, 2},
        {"1", 0xFF, "1 1  1", -1, -1, 3},                         // high 0xFF final
        {"1", 0x20, "0 1  01", -1, 0xFE20 - 0x10000, 4},          // high 0xFE final
        {"1", 0x20, "1 0 1  001", -1, 0xFD20 - 0x10000, 5},       // 0xFF - 2
        {"1", 0x20, "0 0 0 0 1  0001", -1, 0xF820 - 0x10000, 6},  // 0xFC - 4
        {"1", 0x20, "1 0 0 1 1  0000 10", -1, 0xFB20 - 0x10000, 7},
        {"1", 0x20, "0 0 0 0 0 0 1  0000 11", -1, 0xF020 - 0x10000, 8},      // 0xF8 - 8
        {"1", 0x20, "1 0 01 01 1  0000 00 000", -1, 0xF720 - 0x10000, 9},    // 0xFF - 8
        {"1", 0x00, "0 0 0 0 0 0 0 0  0000 00 111", -1, -8192, 16},          // 0xF0 - 16
        {"1", 0x00, "1 0 01 01 01  0000 00 111", -1, 0xEF00 - 0x10000, 16},  // 0xFF - 16
        {"1", 0x01, "1 1  0000 01", 0x00, -255, 17},
        {"1", 0x01, "1 1  0000 01", 0xFF, -255, 272},
    };
    // Must exceed the farthest distance, 8192: that copy then starts at offset 8.
    std::string history = History(8200);
    for (const Case& c : cases) {
        StreamBuilder s;
        for (char h : history)
            s.Bits("1").Byte(static_cast<uint8_t>(h));
        s.Bits("0").Bits(c.before).Byte(c.low).Bits(c.after);
        if (c.lengthByte >= 0)
            s.Byte(static_cast<uint8_t>(c.lengthByte));
        std::string expected = history;
        // The negative distance converts to size_t and the sum wraps round, which amounts to a
        // subtraction. Growing the text by single bytes gives overlapping copies their repeats.
        for (size_t i = 0; i < c.length; ++i)
            expected += expected[expected.size() + c.distance];
        std::string decoded = Decode(End(s).Bytes(), 0x4000);
        ASSERT_GE(decoded.size(), history.size()) << c.after;
        EXPECT_EQ(decoded.substr(0, history.size()), history) << c.after;
        EXPECT_EQ(decoded.substr(history.size()), expected.substr(history.size())) << c.after;
    }
}

TEST(DecodeZ2, HostileAndTruncatedStreamsStopAtTheirEdges) {
    StreamBuilder run;
    // The length is 17 + 30 and the distance 1, so with the literal the output is 48 times a.
    run.Bits("1").Byte('a').Bits("0 1").Byte(0xFF).Bits("1 1  0000 01").Byte(30);  // 47 copies
    std::vector<uint8_t> block = End(run).Bytes();
    EXPECT_EQ(Decode(block), std::string(48, 'a'));
    EXPECT_EQ(Decode(block, 7), std::string(7, 'a'));
    std::vector<uint8_t> cut(block.begin(), block.begin() + 4);  // the length byte is missing
    EXPECT_EQ(Decode(cut), "a");
    StreamBuilder before;
    // The source would lie one byte before the image, so the copy writes nothing.
    before.Bits("1").Byte('a').Bits("0 0").Byte(0xFE).Bits("0");  // 2 back from offset 1
    EXPECT_EQ(Decode(End(before).Bytes()), "a");
}

TEST(DecodeZ2, RandomBlocksStayInBounds) {
    std::mt19937 random(4);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> block(random() % 600);
        for (uint8_t& b : block)
            b = static_cast<uint8_t>(random());
        // The image may have no bytes at all, and clearing it must cope with that too.
        std::vector<uint8_t> image(random() % 300);
        EXPECT_LE(DecodeZ2(block, image), image.size());
    }
}

}  // namespace
}  // namespace engine::packers
