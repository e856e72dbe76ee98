// The PKLITE decoder on hand-written streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/packers/decoders.h"
#include "stream_builder.h"

namespace engine::packers {
namespace {

using testing::StreamBuilder;

// Feeds small compressed streams to DecodePklite and checks the bytes written and the entry
// offset. A stream comes from StreamBuilder or a plain byte list; Decode runs it over a zeroed
// image and packs both results into Decoded, which the tests compare with text built by a plain
// byte-wise copy or written out. Control bits and data bytes share one stream, and a new control
// word is fetched as soon as the old one's last bit is taken, so Bits and Byte calls must follow
// the order in which the decoder reads. The random test calls the decoder directly and checks
// bounds alone.
struct Decoded {
    std::string image;  // the bytes written
    uint32_t entry = 0;
};

// The default image has room for the longest output here, 8208 bytes of history plus a copy of 3.
Decoded Decode(const std::vector<uint8_t>& block, size_t imageSize = 0x10000,
               bool exeType = false) {
    std::vector<uint8_t> image(imageSize, 0);
    Decoded result;
    size_t written = DecodePklite(block, image, exeType, result.entry);
    // Keeps just the written prefix, so a wrong length shows instead of vanishing in the zero
    // fill.
    result.image.assign(image.begin(), image.begin() + static_cast<long>(written));
    return result;
}

TEST(DecodePklite, FirstControlWordZeroMakesFifteenLiteralsThenTheNextWordThenTheSixteenth) {
    // The word 0x0000 holds sixteen literal decisions. Bits leave a word lowest first, so 0x0D in
    // the second word reads 1 0 1 1.
    std::vector<uint8_t> block = {0x00, 0x00};
    for (char c = 'A'; c <= 'O'; ++c)
        block.push_back(static_cast<uint8_t>(c));
    // The 16th decision was the word's last bit: the next word (the end mark
    // 1 011) comes before the 16th literal, the end byte after it.
    block.insert(block.end(), {0x0D, 0x00, 'P', 0xFF});
    EXPECT_EQ(Decode(block).image, "ABCDEFGHIJKLMNOP");
}

TEST(DecodePklite, ExtendedLengthZeroIsTenAndOverlappingSourceRepeats) {
    // Bits: 0 (literal), 1 011 (extended), 1 (high 0), then 1 011 and byte 0xFF (end).
    std::vector<uint8_t> block = {0x7A, 0x03, 'A', 0x00, 0x01, 0xFF, 'X', 'X'};
    // One literal and a copy of 10 + 0 bytes from distance 1 make 11; the two X lie behind the end
    // byte.
    EXPECT_EQ(Decode(block).image, std::string(11, 'A'));
}

TEST(DecodePklite, LengthCodes) {
    struct Case {
        const char* bits;
        // The length is 10 plus this byte, so 0xFE gives 264; 0xFF marks the end and can't be a
        // length.
        int extra;  // extended-length byte, -1 for none
        size_t length;
    };
    const Case cases[] = {
        {"00", -1, 3},   {"010", -1, 2},  {"100", -1, 4},  {"101", -1, 5},    {"1100", -1, 6},
        {"1101", -1, 7}, {"1110", -1, 8}, {"1111", -1, 9}, {"011", 0x01, 11}, {"011", 0xFE, 264},
    };
    for (const Case& c : cases) {
        StreamBuilder s;
        s.Bits("0").Byte('a').Bits("0").Byte('b').Bits("1").Bits(c.bits);
        if (c.extra >= 0)
            s.Byte(static_cast<uint8_t>(c.extra));
        // A copy of 2 has no code for the distance's high part, which is then 0. The other lengths
        // need one, and the single bit 1 means 0.
        if (c.length != 2)
            s.Bits("1");
        s.Byte(2).Bits("1 011").Byte(0xFF);
        std::string expected = "ab";
        // Appending one byte at a time lets the source run into bytes just added: length 5 turns
        // ab into abababa.
        while (expected.size() < 2 + c.length)
            expected += expected[expected.size() - 2];
        EXPECT_EQ(Decode(s.Bytes()).image, expected) << c.bits;
    }
}

TEST(DecodePklite, DistanceHighCodes) {
    struct Case {
        const char* bits;
        // The distance is high * 256 plus the low byte, so 31 with low byte 5 reaches 7941 back.
        unsigned high;
    };
    const Case cases[] = {
        {"1", 0},         {"0 000", 1},     {"0 001", 2},     {"0 0100", 3},    {"0 0101", 4},
        {"0 0110", 5},    {"0 0111", 6},    {"0 10000", 7},   {"0 10110", 13},  {"0 101110", 14},
        {"0 101111", 15}, {"0 110000", 16}, {"0 111110", 30}, {"0 111111", 31},
    };
    // Longer than the farthest distance. Adding i / 256 raises each 256-byte stretch by one, so a
    // copy from the wrong stretch gives other bytes.
    std::string history;
    for (size_t i = 0; i < 32 * 256 + 16; ++i)
        history += static_cast<char>((i * 7 + i / 256) & 0xFF);
    for (const Case& c : cases) {
        StreamBuilder s;
        for (char h : history)
            s.Bits("0").Byte(static_cast<uint8_t>(h));
        s.Bits("1 00").Bits(c.bits).Byte(0x05).Bits("1 011").Byte(0xFF);
        size_t from = history.size() - (c.high * 256 + 5);
        std::string decoded = Decode(s.Bytes()).image;
        // Ends the test on short output, because substr throws when its start lies past the end.
        ASSERT_GE(decoded.size(), history.size()) << c.bits;
        EXPECT_EQ(decoded.substr(0, history.size()), history) << c.bits;
        EXPECT_EQ(decoded.substr(history.size()), history.substr(from, 3)) << c.bits;
    }
}

// Each relocation group is a count byte, one word and count more words; a count of 0 ends them.
// Two words are then stepped over before CS and IP. The entry is CS * 16 + IP cut to 16 bits:
// 0x0012 * 16 + 0x0034 is 0x0154, while 0xFFFF * 16 + 0x0011 is 0x100001 and gives 0x0001.
TEST(DecodePklite, ExeTrailerSkipsRelocationsAndGivesTheEntryIn16Bits) {
    struct Case {
        uint16_t cs, ip;
        uint32_t entry;
    };
    const Case cases[] = {
        {0x0012, 0x0034, 0x0154}, {0x1000, 0x0005, 0x0005}, {0xFFFF, 0x0011, 0x0001}};
    for (const Case& c : cases) {
        StreamBuilder s;
        s.Bits("0").Byte('x').Bits("1 011").Byte(0xFF);
        s.Byte(2).Word(0x1111).Word(0x2222).Word(0x3333);  // a group of two: 2 * 2 + 2 bytes
        s.Byte(1).Word(0x4444).Word(0x5555);
        s.Byte(0).Word(0xAAAA).Word(0xBBBB).Word(c.cs).Word(c.ip);
        Decoded d = Decode(s.Bytes(), 0x100, true);
        EXPECT_EQ(d.image, "x");
        EXPECT_EQ(d.entry, c.entry);
    }
}

// Read as an EXE trailer these bytes would give entry 0x120; with exeType false it stays 0.
TEST(DecodePklite, ComStreamIgnoresWhatFollowsTheEndMark) {
    StreamBuilder s;
    s.Bits("0").Byte('x').Bits("1 011").Byte(0xFF).Byte(0).Word(0).Word(0).Word(0x10).Word(0x20);
    EXPECT_EQ(Decode(s.Bytes()).entry, 0u);
}

TEST(DecodePklite, HostileAndTruncatedStreamsStopAtTheirEdges) {
    // Its ten control bits fit one word, so the first four bytes are that word, the literal and
    // the length byte.
    auto tenCopies = [](bool exeTrailer) {
        StreamBuilder s;
        s.Bits("0").Byte('A').Bits("1 011").Byte(0).Bits("1").Byte(1).Bits("1 011").Byte(0xFF);
        if (exeTrailer)
            s.Byte(0).Word(0).Word(0).Word(0x0001).Word(0x0002);
        return s.Bytes();
    };
    std::vector<uint8_t> whole = tenCopies(false);
    // Cut before the distance byte: only the literal is written.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + 4);
    EXPECT_EQ(Decode(cut).image, "A");
    // The image holds 4 bytes: the copy fills it and stops.
    EXPECT_EQ(Decode(whole, 4).image, "AAAA");
    // A source before the image's start.
    StreamBuilder before;
    // Asks for 3 bytes from 2 back when 1 is written. Decoding ends there, so B doesn't appear.
    before.Bits("0").Byte('A').Bits("1 00 1").Byte(2).Bits("0").Byte('B');
    EXPECT_EQ(Decode(before.Bytes()).image, "A");
    // An EXE trailer cut short keeps entry offset 0.
    std::vector<uint8_t> exe = tenCopies(true);
    EXPECT_EQ(Decode(exe, 0x100, true).entry, 0x12u);
    // Drops the high byte of IP; the image is complete by then and must still come out whole.
    exe.pop_back();
    Decoded d = Decode(exe, 0x100, true);
    EXPECT_EQ(d.image, std::string(11, 'A'));
    EXPECT_EQ(d.entry, 0u);
}

TEST(DecodePklite, RandomBlocksStayInBounds) {
    // The fixed seed repeats the same blocks on each run. Sizes may be 0 for block and image
    // alike, and i alternates between the two stream types.
    std::mt19937 random(8);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> block(random() % 600);
        for (uint8_t& b : block)
            b = static_cast<uint8_t>(random());
        std::vector<uint8_t> image(random() % 300);
        uint32_t entry = 0;
        EXPECT_LE(DecodePklite(block, image, i % 2 == 0, entry), image.size());
        EXPECT_LE(entry, 0xFFFFu);
    }
}

}  // namespace
}  // namespace engine::packers
