// The whole path for packed files: programs packed by our encoders, scanned by
// ScanFile with a small signature table, report the plain program's virus
// number together with the packer kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/packers/packers.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "tests/engine/signature_tables_fixture.h"
#include "tests/support/test_machine.h"
#include "tools/packers/encoders.h"

namespace tools::packers {
namespace {

using Bytes = std::vector<uint8_t>;
using engine::testing::TestTables;

struct ScanResult {
    uint16_t number = 0;
    std::string name;
    uint8_t packerKind = 0;
};

const Bytes kBody = {0xFA, 0xB8, 0x21, 0x35, 0xCD, 0x21, 0x2E, 0x89, 0x1E, 0x77, 0x01, 0x5A, 0x5B};
constexpr uint16_t kNumber = 777;

// Filler that never holds the body: stretches of noise, counting and zeros,
// or noise throughout (which no encoder can shrink).
Bytes Filler(size_t size, unsigned seed, bool noise) {
    Bytes b(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        size_t stretch = noise ? 0 : (i / 64) % 3;
        b[i] = stretch == 0   ? static_cast<uint8_t>(x >> 16)
               : stretch == 1 ? static_cast<uint8_t>(i % 251)
                              : 0;
    }
    return b;
}

void NearJump(Bytes& b, size_t at, size_t to) {
    auto displacement = static_cast<uint16_t>(to - at - 3);
    b[at] = 0xE9;
    b[at + 1] = static_cast<uint8_t>(displacement);
    b[at + 2] = static_cast<uint8_t>(displacement >> 8);
}

// A program of size bytes whose entry (offset entry) jumps to the body at
// offset body, through a second jump at offset via when via != 0.
Bytes Program(size_t size, size_t entry, size_t body, bool infected = true, size_t via = 0,
              bool noise = false) {
    Bytes b = Filler(size, static_cast<unsigned>(size + body), noise);
    if (via != 0) {
        NearJump(b, entry, via);
        NearJump(b, via, body);
    } else {
        NearJump(b, entry, body);
    }
    if (infected)
        std::copy(kBody.begin(), kBody.end(), b.begin() + static_cast<long>(body));
    return b;
}

Bytes Exe(const Bytes& loadModule, uint16_t cs, uint16_t ip) {
    Bytes file(32, 0);
    size_t total = file.size() + loadModule.size();
    auto put = [&](size_t at, uint16_t v) {
        file[at] = static_cast<uint8_t>(v);
        file[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    file[0] = 'M';
    file[1] = 'Z';
    put(2, static_cast<uint16_t>(total % 512));
    put(4, static_cast<uint16_t>((total + 511) / 512));
    put(8, 2);
    put(0x0C, 0xFFFF);
    put(0x14, ip);
    put(0x16, cs);
    put(0x18, 0x1C);
    file.insert(file.end(), loadModule.begin(), loadModule.end());
    return file;
}

// Files go to C:, a folder drive of the test machine, and are scanned by their DOS path.
class PackedScan : public ::testing::Test {
  protected:
    void SetUp() override {
        tables_
            .FileSignatures({{0xE9, 1, kNumber, 0, kBody, "Packed.Test"},
                             {0xE9, 2, kNumber + 1, 0, kBody, "Packed.Twice"}})
            .Names({{kNumber, "Packed.Test"}, {kNumber + 1, "Packed.Twice"}});
    }
    std::string Put(const std::string& name, const Bytes& bytes) {
        machine_.folder('C').Write(
            name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return "C:\\" + name;
    }
    static ScanResult ScanPath(const std::string& path) {
        engine::VirusName name;
        name.fill('?');
        ScanResult result;
        result.number = engine::ScanFile(path, name, result.packerKind);
        result.name = name.data();
        return result;
    }
    ScanResult Scan(const Bytes& file) { return ScanPath(Put("PROGRAM.BIN", file)); }

    zorvo::testing::TestMachine machine_;
    TestTables tables_;
};

struct Case {
    const char* name;
    Packer packer;
    Bytes plain;
    uint8_t kind;
    uint16_t number;  // what the plain and the packed file report
};

std::vector<Case> Cases() {
    using engine::kLzexe;
    using engine::kPklite;
    using engine::kZ1;
    using engine::kZ2;
    return {
        {"PKLITE COM", Packer::kPklite, Program(3000, 0, 0x700), kPklite, kNumber},
        {"PKLITE COM clean", Packer::kPklite, Program(3000, 0, 0x700, false), kPklite, 0},
        {"PKLITE COM at its image limit", Packer::kPklite, Program(0xFFF0, 0, 0x7F00), kPklite,
         kNumber},
        {"PKLITE EXE", Packer::kPklite, Exe(Program(5000, 0x120, 0x1000), 0x0010, 0x0020), kPklite,
         kNumber},
        {"PKLITE EXE clean", Packer::kPklite,
         Exe(Program(5000, 0x120, 0x1000, false), 0x0010, 0x0020), kPklite, 0},
        {"LZEXE", Packer::kLzexe, Exe(Program(9000, 0x300, 0x2000), 0x0020, 0x0100), kLzexe,
         kNumber},
        {"LZEXE clean", Packer::kLzexe, Exe(Program(9000, 0x300, 0x2000, false), 0x0020, 0x0100),
         kLzexe, 0},
        // Entry and body past 64 KB of a 150 KB image.
        {"LZEXE image over 64 KB", Packer::kLzexe,
         Exe(Program(150000, 0x18000, 0x18800), 0x1800, 0x0000), kLzexe, kNumber},
        {"Z1", Packer::kZ1, Program(4000, 0, 0x500), kZ1, kNumber},
        {"Z1 clean", Packer::kZ1, Program(4000, 0, 0x500, false), kZ1, 0},
        // The image holds 65,586 bytes; the body lies past 64 KB, two longest jumps on.
        {"Z1 image over 64 KB", Packer::kZ1, Program(0xFFFF + 51, 0, 0x10004, true, 0x8002), kZ1,
         kNumber + 1},
        {"Z2", Packer::kZ2, Program(4000, 0, 0x500), kZ2, kNumber},
        {"Z2 clean", Packer::kZ2, Program(4000, 0, 0x500, false), kZ2, 0},
        // Compressed data of more than 64 KB.
        {"Z2 data over 64 KB", Packer::kZ2, Program(0xFFF0, 0, 0x7000, true, 0, true), kZ2,
         kNumber},
    };
}

TEST_F(PackedScan, PackedProgramsReportThePlainNumberAndTheirKind) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ScanResult plain = Scan(c.plain);
        EXPECT_EQ(plain.number, c.number);
        EXPECT_EQ(plain.packerKind, engine::kPlain);
        Bytes packed = Pack(c.packer, c.plain);
        ASSERT_FALSE(packed.empty());
        ScanResult result = Scan(packed);
        EXPECT_EQ(result.number, c.number);
        EXPECT_EQ(result.name, plain.name);
        EXPECT_EQ(result.packerKind, c.kind);
    }
}

TEST_F(PackedScan, SizesOverSixteenBitsReallyArePresent) {
    Bytes z2 = Pack(Packer::kZ2, Program(0xFFF0, 0, 0x7000, true, 0, true));
    EXPECT_GT(z2.size() - 37, 0x10000u);
    Bytes z1 = Pack(Packer::kZ1, Program(0xFFFF + 51, 0, 0x10004, true, 0x8002));
    EXPECT_EQ(z1[10] | z1[11] << 8, 0xFFFF);
}

TEST_F(PackedScan, ComFileMarkedPkliteIsNeverScannedAsPlain) {
    Bytes file = Program(3000, 0, 0x700);
    std::copy_n("PKLITE", 6, file.begin() + 46);
    ASSERT_EQ(file[0], 0xE9);
    ScanResult result = Scan(file);
    EXPECT_EQ(result.number, 0);
    EXPECT_EQ(result.packerKind, engine::kPklite);
}

TEST_F(PackedScan, PkliteExeChecks) {
    Bytes packed = Pack(Packer::kPklite, Exe(Program(5000, 0x120, 0x1000), 0x0010, 0x0020));
    const size_t entry = 64;
    ASSERT_EQ(packed[entry + 28], 0x19);
    Bytes untagged = packed;
    untagged[entry + 28] = 0x18;
    ScanResult result = Scan(untagged);
    EXPECT_EQ(result.number, 0);
    EXPECT_EQ(result.packerKind, engine::kPklite);

    // An entry whose first 29 bytes lie past the first 1024: a plain file,
    // traced at its entry like any other.
    Bytes far(1008, 0);
    far[0] = 'M';
    far[1] = 'Z';
    far[8] = 63;  // header paragraphs: entry at 1008
    far[0x14] = 0x00;
    far[0x15] = 0x01;
    far[0x16] = 0xF0;
    far[0x17] = 0xFF;
    std::copy_n("PKLITE", 6, far.begin() + 30);
    Bytes module = Program(3000, 0, 0x400);
    far.insert(far.end(), module.begin(), module.end());
    result = Scan(far);
    EXPECT_EQ(result.number, kNumber);
    EXPECT_EQ(result.packerKind, engine::kPlain);
    far[8] = 62;  // entry at 992: E + 28 is still held, but the tag is missing
    result = Scan(far);
    EXPECT_EQ(result.number, 0);
    EXPECT_EQ(result.packerKind, engine::kPklite);
}

TEST_F(PackedScan, LzexeImageSmallerThanItsEntryIsClean) {
    Bytes packed = Pack(Packer::kLzexe, Exe(Program(9000, 0x300, 0x2000), 0x0020, 0x0100));
    const size_t entry = ((packed[8] | packed[9] << 8) + (packed[0x16] | packed[0x17] << 8)) * 16 +
                         (packed[0x14] | packed[0x15] << 8);
    const size_t block = entry - 18;
    ASSERT_EQ(Scan(packed).number, kNumber);
    packed[block + 2] = 0xFF;  // CS of the program: its entry now lies past the image
    packed[block + 3] = 0x0F;
    ScanResult result = Scan(packed);
    EXPECT_EQ(result.number, 0);
    EXPECT_EQ(result.packerKind, engine::kLzexe);
}

TEST_F(PackedScan, TruncatedAndHostilePackedFilesAreCleanAndStayInBounds) {
    std::vector<Bytes> files;
    for (const Case& c : Cases()) {
        Bytes packed = Pack(c.packer, c.plain);
        for (size_t keep : {size_t{40}, packed.size() / 3, packed.size() - 1}) {
            files.emplace_back(packed.begin(), packed.begin() + static_cast<long>(keep));
        }
        Bytes noisy = packed;
        for (size_t i = 600; i < noisy.size(); i += 97)
            noisy[i] ^= 0x5A;
        files.push_back(noisy);
    }
    for (Packer p : {Packer::kPklite, Packer::kZ1, Packer::kZ2})
        files.push_back(Pack(p, {}));  // empty images
    for (const Bytes& file : files)
        Scan(file);  // any result; no read or write outside the blocks
    Bytes pkliteCom = Pack(Packer::kPklite, Program(3000, 0, 0x700));
    pkliteCom.resize(0x1C0 + 20);
    EXPECT_EQ(Scan(pkliteCom).number, 0);
}

TEST_F(PackedScan, NoMemoryIsCleanAndLeavesNoBlockBehind) {
    for (const Case& c : Cases()) {
        if (c.number == 0 || c.plain.size() > 20000)
            continue;
        SCOPED_TRACE(c.name);
        Bytes packed = Pack(c.packer, c.plain);
        std::string path = Put("PACKED.BIN", packed);
        // The N-th block missing, for N = 0, 1, ... until the scan has every block
        // it needs and finds the virus.
        for (long n = 0;; ++n) {
            ASSERT_LT(n, 64) << "the scan never got every block";
            long live = platform::heap::LiveBlocks();
            platform::heap::FailAfter(n);
            ScanResult result = ScanPath(path);
            platform::heap::FailAfter(-1);
            EXPECT_EQ(platform::heap::LiveBlocks(), live) << n;
            EXPECT_EQ(result.packerKind, c.kind) << n;
            if (result.number == c.number)
                break;
            EXPECT_EQ(result.number, 0) << n;
        }
    }
}

// The scans leave the position where the packed file's scan had it: the
// entry for PKLITE EXE files, the start of the compressed data for LZEXE.
TEST_F(PackedScan, PositionIsCarriedFromThePackedFile) {
    TestTables::Clear();  // no key byte is known: the trace ends before any hop
    struct Kind {
        Packer packer;
        bool (*check)(const engine::ScanState&);
        int (*scan)(engine::ScanState&);
    };
    const Kind kinds[] = {{Packer::kPklite, engine::PkliteCheck, engine::PkliteScan},
                          {Packer::kLzexe, engine::LzexeCheck, engine::LzexeScan}};
    for (const Kind& k : kinds) {
        Bytes packed = Pack(k.packer, Exe(Program(9000, 0x300, 0x2000), 0x0020, 0x0100));
        auto word = [&](size_t at) { return uint32_t{packed[at]} | uint32_t{packed[at + 1]} << 8; };
        const uint32_t entry = ((word(8) + word(0x16)) * 16 + word(0x14)) & 0xFFFFF;
        std::string path = Put("POSITION.EXE", packed);
        engine::ScanState state;
        engine::VirusName name{};
        state.name = &name;
        state.exeType = 1;
        ASSERT_FALSE(
            platform::Failed(platform::dos::Open(path, platform::dos::kOpenRead, state.file)));
        const size_t from = k.packer == Packer::kPklite ? 0 : entry;
        std::copy_n(packed.begin() + static_cast<long>(from), 1024, state.buffer.begin());
        state.validCount = 1024;
        state.position = entry;
        ASSERT_TRUE(k.check(state));
        EXPECT_EQ(k.scan(state), 0);
        const uint32_t expected =
            k.packer == Packer::kPklite ? entry : entry - 18 - word(entry - 18 + 8) * 16;
        EXPECT_EQ(state.position, expected);
        EXPECT_EQ(state.imageEntryOffset, 0x300u);
        static_cast<void>(platform::dos::Close(state.file));
    }
}

}  // namespace
}  // namespace tools::packers
