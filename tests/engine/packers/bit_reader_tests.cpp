/*
 * Exercises a reader that takes single bits and whole bytes from one block. Bits come from 16-bit
 * little-endian words, while Byte, Word and Skip continue behind the word already fetched, so the
 * order of calls decides which bytes become bits. Reads report failure by returning false.
 */
#include "engine/packers/bit_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine::packers {
namespace {

TEST(BitReader, TakesBitsLowestFirstAndCodesMostSignificantFirst) {
    std::vector<uint8_t> stream = {0b0000'0110, 0x00, 0xAB};
    BitReader in(stream);
    unsigned bit = 9, code = 9;
    ASSERT_TRUE(in.Bit(bit));
    EXPECT_EQ(bit, 0u);
    ASSERT_TRUE(in.Bits(2, code));  // bits 1, 1
    EXPECT_EQ(code, 0b11u);
    uint8_t byte = 0;
    ASSERT_TRUE(in.Byte(byte));
    EXPECT_EQ(byte, 0xAB);
    EXPECT_FALSE(in.Byte(byte));
}

TEST(BitReader, FetchesTheNextWordAsSoonAsTheSixteenthBitIsTaken) {
    std::vector<uint8_t> stream = {0xFF, 0xFF, 0x01, 0x00, 0x55};
    BitReader in(stream);
    unsigned bits = 0;
    ASSERT_TRUE(in.Bits(16, bits));
    EXPECT_EQ(bits, 0xFFFFu);
    EXPECT_EQ(in.Position(), 4u);  // second word taken before the byte after it
    uint8_t byte = 0;
    ASSERT_TRUE(in.Byte(byte));
    EXPECT_EQ(byte, 0x55);
    unsigned bit = 0;
    ASSERT_TRUE(in.Bit(bit));
    EXPECT_EQ(bit, 1u);
}

TEST(BitReader, LastWordStillGivesItsBitsThenEveryReadFails) {
    std::vector<uint8_t> stream = {0x01, 0x80, 0x77};  // a lone byte where the next word should be
    BitReader in(stream);
    unsigned bits = 0;
    ASSERT_TRUE(in.Bits(16, bits));
    EXPECT_EQ(bits, 0x8001u);
    unsigned bit = 0;
    uint8_t byte = 0;
    uint16_t word = 0;
    // The sixteenth bit asked for another word and found one byte. From then on even Byte fails,
    // although 0x77 is still unread.
    EXPECT_FALSE(in.Bit(bit));
    EXPECT_FALSE(in.Byte(byte));
    EXPECT_FALSE(in.Word(word));
}

TEST(BitReader, BlockShorterThanAWordGivesNothing) {
    for (std::vector<uint8_t> stream : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x12}}) {
        BitReader in(stream);
        unsigned bit = 0;
        uint8_t byte = 0;
        EXPECT_FALSE(in.Bit(bit));
        EXPECT_FALSE(in.Byte(byte));
    }
}

TEST(BitReader, SkipAndWordStopAtTheBlockEnd) {
    std::vector<uint8_t> stream = {0, 0, 1, 2, 3};
    BitReader in(stream);
    uint16_t word = 0;
    // Three bytes remain after the first word. A refused Skip or Word must not move the position,
    // or the later skips of 2 and 1 would not fit.
    EXPECT_FALSE(in.Skip(4));
    ASSERT_TRUE(in.Skip(2));
    EXPECT_FALSE(in.Word(word));
    ASSERT_TRUE(in.Skip(1));
    EXPECT_FALSE(in.Skip(1));
}

}  // namespace
}  // namespace engine::packers
