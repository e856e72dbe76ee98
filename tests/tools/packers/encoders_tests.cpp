// Round trips: each encoder's file, taken apart as the engine's scans take it
// (checks, layout fields, compressed block, image size), decodes back to the
// exact program image and entry offset.
#include "tools/packers/encoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/packers/unpack_as_scanned.h"

namespace tools::packers {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::UnpackAsScanned;
using testing::Unpacked;

// Programs: code-like (random stretches, repeats near and far, runs), random, runs.
Bytes CodeLike(size_t size, unsigned seed) {
    // A seed stands for one program within a build, so a failing case can be repeated. Each pass
    // appends one stretch of a randomly chosen kind until size is reached.
    std::mt19937 random(seed);
    Bytes b;
    while (b.size() < size) {
        unsigned kind = random() % 4;
        size_t n = 1 + random() % 40;
        // The first 16 bytes are forced to be noise, so that a repeat has something to copy and
        // the modulo below never divides by zero.
        if (kind == 0 || b.size() < 16) {
            for (size_t i = 0; i < n; ++i)
                b.push_back(static_cast<uint8_t>(random()));
        } else if (kind == 1) {
            // The distance runs from 1 to 9000, or to the start of the program if that is nearer.
            // The source index is worked out again as b grows, so a copy may overlap itself:
            // distance 1 repeats the last byte n * 3 times.
            size_t distance = 1 + random() % std::min<size_t>(b.size(), 9000);
            for (size_t i = 0; i < n * 3; ++i)
                b.push_back(b[b.size() - distance]);
        } else if (kind == 2) {
            // A run of 0 to 299 equal bytes, 0x90 about twice as often as 0xD5.
            b.insert(b.end(), random() % 300,
                     static_cast<uint8_t>(random() % 3 == 0 ? 0xD5 : 0x90));
        } else {
            // The shape of a near call with a displacement of 0x0100 to 0x01FF: short sequences
            // that differ only in the middle byte.
            b.push_back(0xE8);
            b.push_back(static_cast<uint8_t>(random()));
            b.push_back(0x01);
        }
    }
    // The last stretch may overshoot, so it is cut to the exact size the limit cases depend on.
    b.resize(size);
    return b;
}

Bytes Random(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes b(size);
    for (uint8_t& x : b)
        x = static_cast<uint8_t>(random());
    return b;
}

// Noise with two-byte repeats from distance back: the encoders' length-2 codes.
Bytes Pairs(size_t size, size_t distance, unsigned seed) {
    Bytes b = Random(size, seed);
    // Pairs start 7 bytes apart, which leaves five noise bytes between them, so a repeat rarely
    // grows past two bytes. With distance 200, bytes 200 and 201 copy 0 and 1, then 207 and 208
    // copy 7 and 8. Going upwards means a source byte is already final when it is copied.
    for (size_t i = distance; i + 1 < size; i += 7) {
        b[i] = b[i - distance];
        b[i + 1] = b[i + 1 - distance];
    }
    return b;
}

// cs is a segment relative to the load module, and each relocation is an offset followed by its
// segment, the order the EXE header stores them in.
struct ExeInput {
    Bytes loadModule;
    uint16_t cs = 0, ip = 0;
    std::vector<std::pair<uint16_t, uint16_t>> relocations;
};

Bytes MakeExe(const ExeInput& input) {
    // The 0x1C header bytes and four per relocation, rounded up to whole paragraphs because the
    // header size is stored in paragraphs: 3 relocations need 40 bytes and get 48.
    size_t headerSize = (0x1C + 4 * input.relocations.size() + 15) / 16 * 16;
    Bytes file(headerSize, 0);
    size_t total = headerSize + input.loadModule.size();
    file[0] = 'M';
    file[1] = 'Z';
    auto put = [&](size_t at, uint16_t v) {
        file[at] = static_cast<uint8_t>(v);
        file[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // Bytes used in the last 512-byte page, then the page count rounded up. A 48-byte header with
    // a 2000-byte module makes 2048 bytes, stored as 0 and 4; the 0 means that the last page is
    // full.
    put(2, static_cast<uint16_t>(total % 512));
    put(4, static_cast<uint16_t>((total + 511) / 512));
    put(6, static_cast<uint16_t>(input.relocations.size()));
    put(8, static_cast<uint16_t>(headerSize / 16));
    // The most extra memory a program can ask for; the minimum at 0x0A stays 0.
    put(0x0C, 0xFFFF);
    put(0x10, 0x200);
    put(0x14, input.ip);
    put(0x16, input.cs);
    put(0x18, 0x1C);
    for (size_t i = 0; i < input.relocations.size(); ++i) {
        put(0x1C + 4 * i, input.relocations[i].first);
        put(0x1C + 4 * i + 2, input.relocations[i].second);
    }
    file.insert(file.end(), input.loadModule.begin(), input.loadModule.end());
    return file;
}

// One round trip. When fits is false, only the refusal is checked, and image and entry go unused.
struct Case {
    std::string name;
    Packer packer;
    Bytes file;
    Bytes image;         // the program image the decoder must give back
    uint32_t entry = 0;  // and its entry offset
    bool fits = true;    // false: the encoder must refuse it
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // A COM file is its own image and starts at its first byte, hence entry 0.
    auto com = [&](std::string name, Packer p, Bytes program, bool fits = true) {
        cases.push_back({name, p, program, program, 0, fits});
    };
    // The expected image is the load module exactly as given, with no relocation applied to it.
    auto exe = [&](std::string name, Packer p, ExeInput input, uint32_t entry, bool fits = true) {
        cases.push_back({name, p, MakeExe(input), input.loadModule, entry, fits});
    };
    for (Packer p : {Packer::kPklite, Packer::kZ1, Packer::kZ2}) {
        com("empty", p, {});
        com("one byte", p, {0xC3});
        // The jump lands at 3 + 0x20 = 0x23, inside the 99-byte program.
        Bytes jump = {0xE9, 0x20, 0x00};
        Bytes code = CodeLike(0x60, 30);
        jump.insert(jump.end(), code.begin(), code.end());
        com("jump and code", p, jump);
        com("code-like 3000", p, CodeLike(3000, 1));
        com("random 5000", p, Random(5000, 2));
        // 0xFF00 is 64 KB less the 256-byte prefix DOS puts before a COM program.
        com("largest COM program", p, CodeLike(0xFF00, 3));
        // Distance 200 fits in one byte, while 1500 in the next case does not.
        com("two-byte repeats near", p, Pairs(6000, 200, 31));
        com("two-byte repeats far", p, Pairs(6000, 1500, 32));
    }
    com("PKLITE image limit", Packer::kPklite, CodeLike(kPkliteImageLimit, 4));
    // The same seed as the case before, so the two programs differ only by the one byte that
    // crosses the limit.
    com("PKLITE above its image limit", Packer::kPklite, CodeLike(kPkliteImageLimit + 1, 4), false);
    // The size is that of the largest COM program accepted above. Only the contents differ: noise
    // does not shrink, so the compressed data is what gets too big.
    com("PKLITE data over 64 KB", Packer::kPklite, Random(0xFF00, 5), false);
    com("Z1 image limit", Packer::kZ1, CodeLike(kZ1ImageLimit, 6));
    com("Z1 above its image limit", Packer::kZ1, CodeLike(kZ1ImageLimit + 1, 6), false);
    com("Z1 random near the limit (count over 16 bits)", Packer::kZ1, Random(0xFFF0, 5), false);
    com("Z2 image limit", Packer::kZ2, CodeLike(kZ2ImageLimit, 7));
    // The very bytes Z1 refuses two cases earlier.
    com("Z2 random near the limit", Packer::kZ2, Random(0xFFF0, 5));
    com("Z2 above its image limit", Packer::kZ2, CodeLike(kZ2ImageLimit + 1, 7), false);

    ExeInput small{
        CodeLike(2000, 8), 0x0010, 0x0004, {{0x0001, 0x0000}, {0x0105, 0x0010}, {0x0203, 0x0000}}};
    ExeInput manyRelocations{CodeLike(6000, 9), 0x0000, 0x0100, {}};
    // Offsets reach 599 * 9 = 5391, plus at most 32 for the segment, so every relocation stays
    // inside the 6000-byte module.
    for (uint16_t i = 0; i < 600; ++i)
        manyRelocations.relocations.emplace_back(static_cast<uint16_t>(i * 9),
                                                 static_cast<uint16_t>(i % 3));
    ExeInput pkliteLimit{CodeLike(kPkliteImageLimit, 10), 0x0FFF, 0x000F, {}};
    // 0x1000 * 16 + 0x0123 is 0x10123, which PKLITE is expected to give back as 0x0123.
    ExeInput entryWraps{CodeLike(0x9000, 11), 0x1000, 0x0123, {}};
    // Both the relocation, at 0x10002, and the entry, at 0x2F042, lie past 64 KB.
    ExeInput large{CodeLike(200000, 12), 0x2F00, 0x0042, {{0x0002, 0x1000}}};
    // The entry, 0x40 * 16 = 0x400, is beyond the 100 bytes of the module and must still come back
    // unchanged.
    ExeInput entryPastModule{CodeLike(100, 13), 0x0040, 0x0000, {}};
    exe("PKLITE EXE small with relocations", Packer::kPklite, small, 0x104);
    exe("PKLITE EXE 600 relocations", Packer::kPklite, manyRelocations, 0x100);
    exe("PKLITE EXE image limit", Packer::kPklite, pkliteLimit, 0xFFFF);
    exe("PKLITE EXE entry kept in 16 bits", Packer::kPklite, entryWraps, 0x0123);
    exe("PKLITE EXE load module over its limit", Packer::kPklite, large, 0, false);
    exe("LZEXE small", Packer::kLzexe, small, 0x104);
    exe("LZEXE two-byte repeats", Packer::kLzexe, {Pairs(6000, 200, 33), 0, 0, {}}, 0);
    exe("PKLITE EXE two-byte repeats", Packer::kPklite, {Pairs(6000, 200, 34), 0, 0, {}}, 0);
    exe("LZEXE image limit of the other kinds", Packer::kLzexe, pkliteLimit, 0xFFFF);
    exe("LZEXE random module", Packer::kLzexe, {Random(40000, 14), 0, 0, {}}, 0);
    exe("LZEXE image over 64 KB", Packer::kLzexe, large, 0x2F042);
    exe("LZEXE entry past the module", Packer::kLzexe, entryPastModule, 0x400);
    return cases;
}

TEST(Encoders, RoundTripGivesBackTheImageAndEntry) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Bytes packed = Pack(c.packer, c.file);
        // An encoder refuses by returning an empty file, so a case that fits must give a non-empty
        // one even for the empty program.
        if (!c.fits) {
            EXPECT_TRUE(packed.empty());
            continue;
        }
        ASSERT_FALSE(packed.empty());
        Unpacked u = UnpackAsScanned(c.packer, packed);
        ASSERT_TRUE(u.recognised);
        // The decoded image may be longer than the program, but not shorter: the comparison below
        // reads c.image.size() bytes from it. Any bytes beyond the program must be zero.
        ASSERT_GE(u.image.size(), c.image.size());
        EXPECT_TRUE(std::equal(c.image.begin(), c.image.end(), u.image.begin()));
        EXPECT_TRUE(std::all_of(u.image.begin() + static_cast<long>(c.image.size()), u.image.end(),
                                [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(u.entry, c.entry);
    }
}

TEST(Encoders, EachFileIsRecognisedOnlyAsItsOwnKind) {
    Bytes program = CodeLike(1500, 20);
    ExeInput input{program, 0, 0, {}};
    // PKLITE appears twice because its COM and EXE forms are built by different functions but
    // recognised as one kind.
    const std::pair<Packer, Bytes> packed[] = {{Packer::kPklite, PackPkliteCom(program)},
                                               {Packer::kPklite, PackPkliteExe(MakeExe(input))},
                                               {Packer::kLzexe, PackLzexe(MakeExe(input))},
                                               {Packer::kZ1, PackZ1(program)},
                                               {Packer::kZ2, PackZ2(program)}};
    for (const auto& [kind, file] : packed)
        for (Packer other : {Packer::kPklite, Packer::kLzexe, Packer::kZ1, Packer::kZ2})
            EXPECT_EQ(UnpackAsScanned(other, file).recognised, other == kind)
                << static_cast<int>(kind) << " as " << static_cast<int>(other);
}

TEST(Encoders, PackChoosesByFileTypeAndRefusesTheWrongOne) {
    Bytes com = CodeLike(500, 21);
    // The same program behind an EXE header, so the file type is all that can decide the outcome.
    Bytes exe = MakeExe({com, 0, 0, {}});
    EXPECT_EQ(Pack(Packer::kPklite, com), PackPkliteCom(com));
    EXPECT_EQ(Pack(Packer::kPklite, exe), PackPkliteExe(exe));
    EXPECT_TRUE(Pack(Packer::kLzexe, com).empty());
    EXPECT_TRUE(Pack(Packer::kZ1, exe).empty());
    EXPECT_TRUE(Pack(Packer::kZ2, exe).empty());
    // The signature alone is not enough: four bytes end long before the 0x1C-byte header does.
    EXPECT_TRUE(PackPkliteExe(Bytes{'M', 'Z', 0, 0}).empty());
}

// Upper and lower case are both accepted; an unknown or empty name gives no packer instead of a
// default.
TEST(Encoders, ParsePackerNames) {
    EXPECT_EQ(ParsePacker("pklite"), Packer::kPklite);
    EXPECT_EQ(ParsePacker("LZEXE"), Packer::kLzexe);
    EXPECT_EQ(ParsePacker("z1"), Packer::kZ1);
    EXPECT_EQ(ParsePacker("Z2"), Packer::kZ2);
    EXPECT_EQ(ParsePacker("z3"), std::nullopt);
    EXPECT_EQ(ParsePacker(""), std::nullopt);
}

}  // namespace
}  // namespace tools::packers
