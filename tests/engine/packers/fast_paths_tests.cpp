// The decoders' fast paths against the plain formulations they stand for: a
// back-reference copied one checked byte at a time, literal bits taken one by
// one, the chained XOR word by word, and Z1's run-length input byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "engine/packers/bit_reader.h"
#include "engine/packers/decoders.h"
#include "engine/packers/image_writer.h"

namespace engine::packers {
namespace {

using Bytes = std::vector<uint8_t>;

// An image with a different byte left in each place, and a writer standing at
// start (those bytes put again). What the writer has not written reads as zero,
// and is zero once the writer is done.
struct SmallImage {
    explicit SmallImage(size_t start) : bytes(12) {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(0xA0 + i);
        writer.emplace(bytes);
        for (size_t i = 0; i < start; ++i)
            writer->Put(bytes[i]);
    }
    // The byte at source as the writer sees it.
    uint8_t At(size_t source) const { return source < writer->Offset() ? bytes[source] : 0; }
    const Bytes& Done() {
        writer.reset();
        return bytes;
    }
    Bytes bytes;
    std::optional<ImageWriter> writer;
};

TEST(FastPaths, CopyPutAndFillMatchByteByByteWritesAtEveryPlace) {
    for (size_t start = 0; start <= 12; ++start)
        for (size_t length = 0; length <= 14; ++length) {
            for (long delta = -14; delta <= 14; ++delta) {
                SmallImage fast(start), plain(start);
                bool done = fast.writer->Copy(delta, length);
                // Each byte checked, then copied from the place delta away.
                bool plainDone = true;
                for (size_t i = 0; i < length && plainDone; ++i) {
                    long source = static_cast<long>(plain.writer->Offset()) + delta;
                    plainDone = source >= 0 && static_cast<size_t>(source) < plain.bytes.size() &&
                                plain.writer->Put(plain.At(static_cast<size_t>(source)));
                }
                ASSERT_TRUE(done == plainDone && fast.writer->Offset() == plain.writer->Offset() &&
                            fast.Done() == plain.Done())
                    << "Copy at " << start << ", delta " << delta << ", length " << length;
            }
            Bytes run(length);
            for (size_t i = 0; i < length; ++i)
                run[i] = static_cast<uint8_t>(i);
            SmallImage fast(start), plain(start);
            bool done = fast.writer->Put(run);
            bool plainDone = true;
            for (size_t i = 0; i < length && plainDone; ++i)
                plainDone = plain.writer->Put(run[i]);
            ASSERT_TRUE(done == plainDone && fast.writer->Offset() == plain.writer->Offset() &&
                        fast.Done() == plain.Done())
                << "Put at " << start << ", length " << length;
            SmallImage filled(start), putOneByOne(start);
            done = filled.writer->Fill(0x5A, length);
            plainDone = true;
            for (size_t i = 0; i < length && plainDone; ++i)
                plainDone = putOneByOne.writer->Put(0x5A);
            ASSERT_TRUE(done == plainDone &&
                        filled.writer->Offset() == putOneByOne.writer->Offset() &&
                        filled.Done() == putOneByOne.Done())
                << "Fill at " << start << ", length " << length;
        }
}

// What a writer leaves: the bytes written, then zeros to the end of the image.
TEST(FastPaths, AWriterDoneLeavesZerosAfterTheBytesWritten) {
    SmallImage image(0);
    image.writer->Put(std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(image.Done(), (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(FastPaths, RunTakesTheEqualBitsThatBitWouldGiveShortOfTheWordsLast) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 4000; ++trial) {
        Bytes stream(rng() % 7);
        for (auto& b : stream)
            b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF * (rng() % 2) : rng());  // long runs too
        const unsigned runBit = rng() % 2;
        BitReader fast(stream);
        unsigned bitsTaken = 0;  // every word gives 16 bits: the 16th fetches the next word
        for (unsigned skip = rng() % 18, bit = 0; skip > 0; --skip)
            bitsTaken += fast.Bit(bit) ? 1 : 0;
        BitReader plain = fast;
        unsigned taken = fast.Run(runBit);
        // Bit by bit: the bits equal to runBit, up to the last of the word.
        unsigned expected = 0;
        for (unsigned bit = 0; bitsTaken % 16 != 15;) {
            BitReader next = plain;
            if (!next.Bit(bit) || bit != runBit)
                break;
            plain = next;
            ++bitsTaken;
            ++expected;
        }
        ASSERT_EQ(taken, expected) << "trial " << trial;
        ASSERT_EQ(fast.Position(), plain.Position()) << "trial " << trial;
        for (int i = 0; i < 20; ++i) {  // and the readers go on alike
            unsigned a = 2, b = 2;
            ASSERT_EQ(fast.Bit(a), plain.Bit(b)) << "trial " << trial;
            ASSERT_EQ(a, b) << "trial " << trial;
        }
        std::span<const uint8_t> bytes = fast.Bytes(2);
        uint8_t byte = 0;
        for (uint8_t b : bytes)
            ASSERT_TRUE(plain.Byte(byte) && byte == b) << "trial " << trial;
        if (bytes.size() < 2) {
            ASSERT_FALSE(plain.Byte(byte)) << "trial " << trial;
        }
    }
}

TEST(FastPaths, ChainedXorMatchesWordByWordForEveryLength) {
    std::mt19937 rng(5);
    for (size_t size = 0; size <= 41; ++size) {
        Bytes block(size);
        for (auto& b : block)
            b = static_cast<uint8_t>(rng());
        auto key = static_cast<uint16_t>(rng());
        Bytes expected = block;
        uint16_t k = key;
        for (size_t i = 0; i + 1 < size; i += 2) {
            k = static_cast<uint16_t>((expected[i] | expected[i + 1] << 8) ^ k);
            expected[i] = static_cast<uint8_t>(k);
            expected[i + 1] = static_cast<uint8_t>(k >> 8);
        }
        UndoChainedXor(block, key);
        EXPECT_EQ(block, expected) << "size " << size;
    }
}

// Z1's run-length decoding one input byte at a time.
size_t PlainDecodeZ1(const Bytes& block, uint16_t count, Bytes& image) {
    size_t offset = 0;
    long left = long{count} + 1;
    for (size_t in = 83; left > 2 && in < block.size();) {
        uint8_t c = block[in++];
        if (c != 0xD5) {
            if (offset == image.size())
                break;
            image[offset++] = c;
            left -= 1;
            continue;
        }
        if (block.size() - in < 2)
            break;
        uint8_t value = block[in];
        unsigned copies = block[in + 1] + 1u;
        in += 2;
        for (; copies > 0 && offset < image.size(); --copies)
            image[offset++] = value;
        if (copies > 0)
            break;
        left -= 3;
    }
    return offset;
}

TEST(FastPaths, Z1MatchesByteByByteDecoding) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes block(83 + rng() % 120);
        for (auto& b : block)
            b = static_cast<uint8_t>(rng() % 5 == 0 ? 0xD5 : rng() % 8);
        auto count = static_cast<uint16_t>(rng() % 2 == 0 ? rng() % 150 : rng());
        Bytes image(rng() % 300, 0xEE), expected = image;
        size_t written = DecodeZ1(block, count, image);
        ASSERT_EQ(written, PlainDecodeZ1(block, count, expected)) << "trial " << trial;
        std::fill(expected.begin() + static_cast<long>(written), expected.end(), 0);
        ASSERT_EQ(image, expected) << "trial " << trial;
    }
}

}  // namespace
}  // namespace engine::packers
