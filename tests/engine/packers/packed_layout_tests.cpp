// Packed files laid out by hand, field by field, without our encoders: each
// kind's check bytes, where its compressed block lies and how large it is, the
// image size and the entry. A field that just suffices finds the program
// inside; the same field one unit short loses its last byte and finds nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_builder.h"
#include "tests/engine/program_files.h"
#include "tests/engine/signature_tables_fixture.h"

namespace engine::packers {
namespace {

using Bytes = std::vector<uint8_t>;
using engine::testing::Program;
using engine::testing::ProgramFiles;
using engine::testing::ScanResult;
using engine::testing::TestTables;
using testing::StreamBuilder;

constexpr uint16_t kNumber = 901;
const Bytes kBody = {0xFA, 0xB8, 0x21, 0x35, 0xCD, 0x21, 0x5A, 0x5B};

// The unpacked program: filler up to entry, a near jump there to the body,
// and the body as the image's last bytes.
Bytes Image(size_t entry, size_t body, uint8_t filler = 0xC3) {
    Program p(body, filler);
    const auto displacement = static_cast<uint16_t>(body - entry - 3);
    p.At(entry,
         {0xE9, static_cast<uint8_t>(displacement), static_cast<uint8_t>(displacement >> 8)});
    p.At(body, kBody);
    return p.Bytes();
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Literal-only streams. `literals` is the size of the stream up to and
// including the last literal byte; what follows it is the end mark (and the
// PKLITE EXE trailer).
struct Stream {
    Bytes bytes;
    size_t literals = 0;
};

Stream PkliteStream(const Bytes& image, const Bytes& exeTrailer = {}) {
    StreamBuilder s;
    for (uint8_t b : image)
        s.Bits("0").Byte(b);
    Stream out;
    out.literals = StreamBuilder(s).Bytes().size();
    s.Bits("1 011").Byte(0xFF);
    for (uint8_t b : exeTrailer)
        s.Byte(b);
    out.bytes = s.Bytes();
    return out;
}

Stream Z2Stream(const Bytes& image) {
    StreamBuilder s;
    for (uint8_t b : image)
        s.Bits("1").Byte(b);
    Stream out;
    out.literals = StreamBuilder(s).Bytes().size();
    s.Bits("0 0").Byte(0xFF).Bits("0");
    out.bytes = s.Bytes();
    return out;
}

class PackedLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        tables_.FileSignatures({{0xE9, 1, kNumber, 0, kBody, "Layout.Test"}})
            .Names({{kNumber, "Layout.Test"}});
    }
    void Expect(const Bytes& file, uint8_t kind, bool found, const std::string& what) {
        const ScanResult result = files_.Scan(file);
        EXPECT_EQ(result.number, found ? kNumber : 0) << what;
        EXPECT_EQ(result.packerKind, kind) << what;
    }
    TestTables tables_;
    ProgramFiles files_;
};

// COM: "PKLITE" at 46, W at 1 (image W x 16), data from 0x1C0, (word at 4) + 2 bytes.
TEST_F(PackedLayout, PkliteCom) {
    const Bytes image = Image(0, 0x28);  // 48 bytes, three paragraphs
    const Stream stream = PkliteStream(image);
    auto file = [&](uint16_t paragraphs, size_t blockSize) {
        Program p(0x1C0, 0xAA);
        p.At(0, {0xB8}).Word(1, paragraphs).At(3, {0xBA});
        p.Word(4, static_cast<uint16_t>(blockSize - 2));
        p.At(46, {'P', 'K', 'L', 'I', 'T', 'E'});
        return Concat(p.Bytes(), stream.bytes);
    };
    Expect(file(3, stream.bytes.size()), kPklite, true, "whole stream");
    Expect(file(3, stream.literals), kPklite, true, "block ends at the last literal");
    Expect(file(3, stream.literals - 1), kPklite, false, "block one byte short");
    Expect(file(2, stream.bytes.size()), kPklite, false, "image one paragraph short");
    // 0x1000 and more count as 0xFFFF: 65,520 bytes, not 0x1001 x 16 in 16 bits (16).
    Expect(file(0x1001, stream.bytes.size()), kPklite, true, "W of 0x1001");
    Expect(file(0xFFFF, stream.bytes.size()), kPklite, true, "W of 0xFFFF");
}

// EXE: header mark at 30 with IP 0x0100 and CS 0xFFF0, so the entry E lies at the
// load module's start; W at E + 1, data paragraphs at E + 4, 0x19 at E + 28, data
// from E + 0x1D0, and after the end mark the relocations, 4 bytes, CS and IP.
TEST_F(PackedLayout, PkliteExe) {
    constexpr size_t kEntry = 0x19;  // CS 0xFFFF, IP 0x0029: 0x100019, kept in 16 bits
    const Bytes image = Image(kEntry, 0x40 - kBody.size());
    ASSERT_EQ(image.size(), 0x40u);
    const Bytes trailer = {2,    0x34, 0x12, 0x01, 0x00, 0x03, 0x00,  // two offsets in one segment
                           0,    0x00, 0x10, 0x00, 0x01,              // end; 4 bytes (SS, SP)
                           0xFF, 0xFF, 0x29, 0x00};                   // CS, IP
    Stream stream = PkliteStream(image, trailer);
    const size_t paragraphs = (stream.bytes.size() + 15) / 16;
    stream.bytes.resize(paragraphs * 16, 0);
    auto file = [&](uint16_t imageParagraphs, size_t dataParagraphs, uint8_t tag) {
        Program p(64 + 0x1D0, 0xAA);
        p.At(0, {'M', 'Z'}).Word(2, 0).Word(4, 8).Word(6, 0).Word(8, 4);
        p.Word(0x14, 0x0100).Word(0x16, 0xFFF0);
        p.At(30, {'P', 'K', 'L', 'I', 'T', 'E'});
        p.At(64, {0xB8}).Word(65, imageParagraphs).At(67, {0xBA});
        p.Word(68, static_cast<uint16_t>(dataParagraphs));
        p.At(64 + 28, {tag});
        return Concat(p.Bytes(), stream.bytes);
    };
    Expect(file(4, paragraphs, 0x19), kPklite, true, "fields exact");
    Expect(file(3, paragraphs, 0x19), kPklite, false, "image one paragraph short");
    // The trailer is lost with the last paragraph: entry offset 0, whose 0xC3 is no key byte.
    Expect(file(4, paragraphs - 1, 0x19), kPklite, false, "data one paragraph short");
    Expect(file(4, paragraphs, 0x18), kPklite, false, "no 0x19 at E + 28");
}

// The 12-byte block at E - 18 (IP, CS, two unused words, compressed paragraphs,
// additional paragraphs); the data is the S bytes that end where the block
// begins, with filler between the header and the data that must not be read.
TEST_F(PackedLayout, Lzexe) {
    StreamBuilder s;
    for (int i = 0; i < 16; ++i)
        s.Bits("1").Byte(0xC3);
    const auto displacement = static_cast<uint16_t>(0x21C - 0x10 - 3);
    s.Bits("1").Byte(0xE9).Bits("1").Byte(static_cast<uint8_t>(displacement));
    s.Bits("1").Byte(static_cast<uint8_t>(displacement >> 8)).Bits("1").Byte(0x00);
    // Two long back-references of 256 bytes from one byte back: the zeros up to 0x214.
    s.Bits("0 1").Word(0xF8FF).Byte(0xFF).Bits("0 1").Word(0xF8FF).Byte(0xFF);
    for (size_t i = 0; i < 8; ++i)  // 0x214 to 0x21B
        s.Bits("1").Byte(0x00);
    for (uint8_t b : kBody)
        s.Bits("1").Byte(b);
    s.Bits("0 1").Word(0x0000).Byte(0x00);
    Bytes data = s.Bytes();
    const size_t compressed = (data.size() + 15) / 16;
    data.resize(compressed * 16, 0);
    constexpr size_t kImageEnd = 0x21C + 8;
    const size_t additional = (kImageEnd - data.size() + 15) / 16;
    ASSERT_GT(data.size(), 18u);

    auto file = [&](size_t extra) {
        constexpr size_t kGap = 48;  // between the header and the data
        Program p(32 + kGap, 0xAA);
        const size_t block = 32 + kGap + data.size();
        p.At(0, {'M', 'Z'}).Word(4, 4).Word(8, 2);
        p.Word(0x14, 18).Word(0x16, static_cast<uint16_t>((kGap + data.size()) / 16));
        p.At(32 + kGap, data);
        p.Word(block, 0x0000).Word(block + 2, 0x0001);  // the program's entry: 1 x 16 + 0
        p.Word(block + 4, 0xFFFF).Word(block + 6, 0xFFFF);
        p.Word(block + 8, static_cast<uint16_t>(compressed))
            .Word(block + 10, static_cast<uint16_t>(extra));
        p.At(block + 18, {0x06});
        p.At(block + 18 + 22, {0x31, 0xED, 0xFD, 0xAC, 0x01, 0xC5, 0xAA, 0xE2, 0xFA, 0x8B});
        return p.Bytes();
    };
    Expect(file(additional), kLzexe, true, "fields exact");
    Expect(file(additional - 1), kLzexe, false, "image one paragraph short");
}

// Z1: 0xEB and the loop at 29; 2 x (word at 8) bytes from 38 under the chained
// XOR keyed by the word at 2; run-length input from byte 83 with the count one
// above the word at 6; image (word at 10) + 51 bytes.
TEST_F(PackedLayout, Z1) {
    constexpr size_t kBodyAt = 0x48;  // image of 80 bytes: word 29
    Bytes runs = {0xE9, static_cast<uint8_t>(kBodyAt - 3), 0x00, 0xD5, 0x90, kBodyAt - 3 - 1};
    runs.insert(runs.end(), kBody.begin(), kBody.end());
    const uint16_t cost = 3 + 3 + static_cast<uint16_t>(kBody.size());  // the count's fall
    Bytes plain(83, 0xD5);                                              // not run-length input
    plain.insert(plain.end(), runs.begin(), runs.end());
    if (plain.size() % 2 != 0)
        plain.push_back(0x00);
    constexpr uint16_t kKey = 0x3C5A;
    Bytes hidden = plain;
    uint16_t key = kKey;
    for (size_t i = 0; i < hidden.size(); i += 2) {
        const auto word = static_cast<uint16_t>(plain[i] | plain[i + 1] << 8);
        hidden[i] = static_cast<uint8_t>(word ^ key);
        hidden[i + 1] = static_cast<uint8_t>((word ^ key) >> 8);
        key = word;
    }
    const auto words = static_cast<uint16_t>(hidden.size() / 2);
    auto file = [&](uint16_t count, uint16_t dataWords, uint16_t imageWord) {
        Program p(38, 0xAA);
        p.At(0, {0xEB, 0x1C}).Word(2, kKey).Word(6, count).Word(8, dataWords).Word(10, imageWord);
        p.At(29, {0xFC, 0xAD, 0x33, 0xC2, 0xAB, 0x8B, 0xD0, 0xE2, 0xF8});
        return Concat(p.Bytes(), hidden);
    };
    const uint16_t imageWord = kBodyAt + kBody.size() - 51;
    Expect(file(cost + 1, words, imageWord), kZ1, true, "fields exact");
    Expect(file(cost, words, imageWord), kZ1, false, "count one short");
    Expect(file(cost + 1, words - 1, imageWord), kZ1, false, "data one word short");
    Expect(file(cost + 1, words, imageWord - 1), kZ1, false, "image one byte short");
}

// Z2: 0xBF with the image size after it, the move at 17; 2 x (word at 15) bytes from 37.
TEST_F(PackedLayout, Z2) {
    const Bytes image = Image(0, 0x28, 0x90);
    const Stream stream = Z2Stream(image);
    auto file = [&](uint16_t imageSize, size_t dataWords) {
        Program p(37, 0xAA);
        p.At(0, {0xBF}).Word(1, imageSize).Word(15, static_cast<uint16_t>(dataWords));
        p.At(17, {0xFD, 0xF3, 0xA5, 0xFC, 0x8B, 0xF7, 0xBF, 0x00, 0x01});
        return Concat(p.Bytes(), stream.bytes);
    };
    const size_t words = (stream.literals + 1) / 2;
    Expect(file(0x30, (stream.bytes.size() + 1) / 2), kZ2, true, "whole stream");
    Expect(file(0x30, words), kZ2, true, "data ends with the last literal");
    Expect(file(0x30, words - 1), kZ2, false, "data one word short");
    Expect(file(0x2F, words), kZ2, false, "image one byte short");
}

}  // namespace
}  // namespace engine::packers
