// The Z1-type decoder: the chained XOR and the counted run-length decoding.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/packers/decoders.h"

namespace engine::packers {
namespace {

// Checks the two steps of Z1 decoding separately: UndoChainedXor changes a block in place, and
// DecodeZ1 expands runs and literals from byte 83 on until its count or the input ends or the
// image is full. This helper puts 83 filler bytes before the runs, so a decoder starting too early
// would show 0xCC in the output, and returns just the bytes reported as written.
std::string Decode(std::vector<uint8_t> runs, uint16_t count, size_t imageSize = 0x100) {
    std::vector<uint8_t> block(83, 0xCC);
    block.insert(block.end(), runs.begin(), runs.end());
    std::vector<uint8_t> image(imageSize, 0);
    size_t written = DecodeZ1(block, count, image);
    return {image.begin(), image.begin() + static_cast<long>(written)};
}

TEST(UndoChainedXor, EachDecodedWordKeysTheNext) {
    // Plain words 0x1234, 0xABCD, 0x0000 under key 0x5555.
    std::vector<uint8_t> block = {0x61, 0x47, 0xF9, 0xB9, 0xCD, 0xAB, 0x7E};
    // 0x4761 ^ 0x5555 is 0x1234, which keys the next word: 0xB9F9 ^ 0x1234 is 0xABCD. The odd last
    // byte belongs to no word and stays as it is.
    UndoChainedXor(block, 0x5555);
    EXPECT_EQ(block, (std::vector<uint8_t>{0x34, 0x12, 0xCD, 0xAB, 0x00, 0x00, 0x7E}));
}

TEST(DecodeZ1, RunsLiteralsAndTheCount) {
    struct Case {
        const char* name;
        std::vector<uint8_t> runs;
        // With 3 the decoder starts at 4 and each literal takes one off, so A and B bring it to 2
        // and C isn't read. With 0 it starts at 1, already below 2. A run is 0xD5, the value and
        // the copies less one, so 0x03 gives four.
        uint16_t count;  // the word at offset 6; the decoder counts from one above it
        size_t imageSize;
        std::string expected;
    };
    const Case cases[] = {
        {"D5 41 03 is four 0x41", {0xD5, 0x41, 0x03}, 4, 0x100, "AAAA"},
        {"run of 256", {0xD5, 'z', 0xFF}, 4, 0x200, std::string(256, 'z')},
        {"literals until the count is 2", {'A', 'B', 'C', 'D', 'E'}, 3, 0x100, "AB"},
        {"a run may take the count below 2", {'A', 0xD5, 'b', 0x01, 'C'}, 4, 0x100, "Abb"},
        {"count 0 decodes nothing", {'A'}, 0, 0x100, ""},
        {"count 0xFFFF runs to the input's end", {'A', 'B'}, 0xFFFF, 0x100, "AB"},
        {"run cut by the image end", {0xD5, 'r', 0x09}, 4, 6, "rrrrrr"},
        {"run mark without its two bytes", {'A', 0xD5, 'r'}, 100, 0x100, "A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.runs, c.count, c.imageSize), c.expected) << c.name;
}

TEST(DecodeZ1, BlockNotReachingByte83GivesNothing) {
    // The count and the image leave room for output, so the block's length alone causes the 0.
    std::vector<uint8_t> block(60, 'A');
    std::vector<uint8_t> image(10);
    EXPECT_EQ(DecodeZ1(block, 100, image), 0u);
}

TEST(DecodeZ1, RandomBlocksStayInBounds) {
    std::mt19937 random(1);
    for (int i = 0; i < 300; ++i) {
        // Sizes include blocks shorter than 83 bytes and odd lengths, which leave UndoChainedXor a
        // single last byte.
        std::vector<uint8_t> block(random() % 600);
        for (uint8_t& b : block)
            b = static_cast<uint8_t>(random());
        std::vector<uint8_t> image(random() % 300);
        UndoChainedXor(block, static_cast<uint16_t>(random()));
        EXPECT_LE(DecodeZ1(block, static_cast<uint16_t>(random()), image), image.size());
    }
}

}  // namespace
}  // namespace engine::packers
