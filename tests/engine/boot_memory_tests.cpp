// ScanBootSector and ScanMemory against signature tables installed in memory
// as the loader leaves them (first signature byte complemented, boot names
// ending in "*", memory lists in descending record order).
#include "engine/boot_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/pattern_tables.h"
#include "platform/memory.h"
#include "tests/support/test_machine.h"

namespace {

using engine::VirusName;

struct Signature {
    std::string name;  // as loaded: boot names end in "*"
    // Any of the low three bits puts the record on the memory list; 08h switches the record off.
    uint8_t flags = 0;
    uint16_t number = 0;
    uint16_t offset = 0;
    // Distance from each paragraph step of the memory scan to the place where the signature is
    // compared.
    uint16_t memoryOffset = 0;
    std::vector<uint8_t> bytes;
};

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Builds a word count followed by the indices of the records marked for memory, highest first.
// Flags of 1, 0 and 4 give the words 2, 2, 0; a table with no marked record gives a lone count of
// 0.
platform::heap::Block MemoryList(const std::vector<Signature>& table) {
    std::vector<uint16_t> marked;
    for (size_t i = table.size(); i-- > 0;)
        if (table[i].flags & 0x07)
            marked.push_back(static_cast<uint16_t>(i));
    platform::heap::Block block = platform::heap::Allocate(2 * (marked.size() + 1));
    Put16(block.data(), static_cast<uint16_t>(marked.size()));
    for (size_t i = 0; i < marked.size(); ++i)
        Put16(block.data() + 2 * (i + 1), marked[i]);
    return block;
}

// Lays each signature out as a 42-byte record. The name must end before the flags at 17, and the
// signature must hold 1 to 15 bytes, since it starts at 27 and its first byte is complemented in
// any case. The other slot keeps its table and list, so a test can install a boot and a file table
// together.
void Install(engine::TableSlot slot, const std::vector<Signature>& table) {
    engine::PatternTable& t = engine::MutableTables().slots[slot];
    t.count = static_cast<uint16_t>(table.size());
    t.recordSize = 42;
    t.records = platform::heap::Allocate(42 * table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        uint8_t* r = t.records.data() + 42 * i;
        const Signature& s = table[i];
        std::memcpy(r, s.name.data(), s.name.size());
        r[17] = s.flags;
        Put16(r + 20, s.number);
        Put16(r + 22, s.offset);
        Put16(r + 24, s.memoryOffset);
        r[26] = static_cast<uint8_t>(s.bytes.size());
        std::copy(s.bytes.begin(), s.bytes.end(), r + 27);
        // The loader's form of the first byte: FAh is stored as 05h.
        r[27] ^= 0xFF;
    }
    if (slot == engine::kBootSignatures)
        engine::MutableTables().bootMemoryListBlock = MemoryList(table);
    else
        engine::MutableTables().fileMemoryListBlock = MemoryList(table);
}

class ScanBootSectorTest : public testing::Test {
  protected:
    // The tables are shared by the whole program, so they are emptied here to keep one test's
    // signatures out of the next.
    void TearDown() override { engine::MutableTables() = {}; }
    std::array<uint8_t, 512> sector{};
    VirusName name{};
};

TEST_F(ScanBootSectorTest, ComparesOneByteFewerThanTheSignatureHolds) {
    Install(engine::kBootSignatures, {{"Spec.Boot5*", 0, 2005, 0x3E, 0, {0xFA, 1, 2, 3, 4}}});
    // The fifth byte, 99h instead of 4, lies outside the four that are compared. Changing the
    // fourth, further down, breaks the match.
    std::memcpy(sector.data() + 0x3E, "\xFA\x01\x02\x03\x99", 5);
    EXPECT_EQ(engine::ScanBootSector(sector, name), 2005);
    EXPECT_STREQ(name.data(), "Spec.Boot5");
    sector[0x3E + 3] = 0x98;
    EXPECT_EQ(engine::ScanBootSector(sector, name), 0);
}

TEST_F(ScanBootSectorTest, ReportsA15CharacterNameWholeWithoutTheStar) {
    Install(engine::kBootSignatures, {{"Spec.BootLong15*", 0, 2015, 0, 0, {0xEB, 0x3C, 0x90}}});
    sector[0] = 0xEB;
    sector[1] = 0x3C;
    EXPECT_EQ(engine::ScanBootSector(sector, name), 2015);
    EXPECT_STREQ(name.data(), "Spec.BootLong15");
}

TEST_F(ScanBootSectorTest, FirstRecordThatMatchesWinsAndSwitchedOffRecordsAreSkipped) {
    // Spec.Off would match but for its 08h flag, and Spec.Len1 has no byte left to compare once
    // the last is dropped. Spec.Second and Spec.Third both match, so the lower record is reported.
    Install(engine::kBootSignatures, {{"Spec.Off*", 0x08, 2001, 0, 0, {0x33, 0xC0, 0}},
                                      {"Spec.Len1*", 0, 2002, 0, 0, {0x33}},
                                      {"Spec.Second*", 0, 2003, 0, 0, {0x33, 0xC0, 0}},
                                      {"Spec.Third*", 0, 2004, 0, 0, {0x33, 0xC0, 0}}});
    sector[0] = 0x33;
    sector[1] = 0xC0;
    EXPECT_EQ(engine::ScanBootSector(sector, name), 2003);
    EXPECT_STREQ(name.data(), "Spec.Second");
}

TEST_F(ScanBootSectorTest, NeverComparesBeyondTheSector) {
    // offset + length above 512 does not match, even where the compared bytes fit.
    Install(engine::kBootSignatures, {{"Spec.End*", 0, 2009, 508, 0, {0x55, 0xAA, 1, 2, 3}},
                                      {"Spec.Tail*", 0, 2010, 507, 0, {0x55, 0xAA, 1, 2, 3}}});
    // Spec.Tail fits exactly, 507 + 5 = 512, and its last byte may differ because it is not
    // compared.
    std::memcpy(sector.data() + 507, "\x55\xAA\x01\x02\x00", 5);
    EXPECT_EQ(engine::ScanBootSector(sector, name), 2010);
    // One byte further up, the four compared bytes of Spec.End stand at 508 to 511, yet 508 + 5 =
    // 513 rules it out. Spec.Tail now meets 00h where it needs 55h.
    std::memcpy(sector.data() + 507, "\x00\x55\xAA\x01\x02", 5);
    EXPECT_EQ(engine::ScanBootSector(sector, name), 0);
}

TEST_F(ScanBootSectorTest, NothingFoundWithoutABootTable) {
    // The sector is all zeros, so this file signature would match at offset 0 if the boot scan
    // consulted the file table.
    Install(engine::kFileSignatures, {{"Spec.File", 1, 1001, 0, 0, {0, 0, 0}}});
    EXPECT_EQ(engine::ScanBootSector(sector, name), 0);
}

// The memory scan runs on a test machine whose memory the tests write.
class ScanMemoryTest : public testing::Test {
  protected:
    void TearDown() override { engine::MutableTables() = {}; }

    // Puts bytes at linear addresses of a cleared memory, then scans the region.
    uint16_t Scan(uint16_t segment, uint16_t offset, uint32_t length,
                  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> placed = {}) {
        std::span<uint8_t> memory = platform::memory::MutableView();
        std::fill(memory.begin(), memory.end(), 0);
        for (const auto& [at, bytes] : placed)
            std::copy(bytes.begin(), bytes.end(), memory.begin() + at);
        // Cleared so that a name left by an earlier scan in the same test cannot pass for this
        // one's.
        name = {};
        return engine::ScanMemory(segment, offset, length, name);
    }

    zorvo::testing::TestMachine machine;
    VirusName name{};
};

// Eight bytes, a length the region sizes below are worked out from. The first is not zero, so
// cleared memory cannot match.
const std::vector<uint8_t> kMarker = {0xCD, 0x21, 0x5A, 0x4D, 0x9C, 0x2E, 0xFF, 0x1E};

TEST_F(ScanMemoryTest, ComparesAtParagraphStepsFromTheMemoryOffset) {
    Install(engine::kFileSignatures, {{"Spec.MemFile", 0x01, 1007, 0, 5, kMarker}});
    const uint32_t start = 0x1234 * 16 + 3;
    // 32 bytes is two whole paragraph steps beyond the memory offset, so the marker is met; at 33,
    // below, it falls between two steps.
    EXPECT_EQ(Scan(0x1234, 3, 1024, {{start + 5 + 32, kMarker}}), 1007);
    EXPECT_STREQ(name.data(), "Spec.MemFile");
    EXPECT_EQ(Scan(0x1234, 3, 1024, {{start + 5 + 33, kMarker}}), 0);
    // The whole signature must lie inside the region.
    EXPECT_EQ(Scan(0x1234, 3, 5 + 32 + 7, {{start + 5 + 32, kMarker}}), 0);
    // The marker fills bytes 37 to 44 of the region, so 45 bytes hold it while 44 cut off its last
    // byte.
    EXPECT_EQ(Scan(0x1234, 3, 5 + 32 + 8, {{start + 5 + 32, kMarker}}), 1007);
}

TEST_F(ScanMemoryTest, ComparisonsMayReachPastTheChunkButNotPastTheRegion) {
    // From the first chunk (0-2047) a memory offset of 3000 compares at 3000, 3016, ...
    Install(engine::kFileSignatures, {{"Spec.MemFar", 0x01, 1008, 0, 3000, kMarker}});
    const uint32_t start = 0x3000 * 16;
    EXPECT_EQ(Scan(0x3000, 0, 4096, {{start + 3000, kMarker}}), 1008);
    // 1088 is 68 steps of 16, which puts the marker at 4088 to 4095, the last step that still fits
    // a region of 4096 bytes.
    EXPECT_EQ(Scan(0x3000, 0, 4096, {{start + 3000 + 1088, kMarker}}), 1008);
    // At 3000 + 1104 = 4104 the signature ends at 4112: it needs a region of 4112 bytes.
    EXPECT_EQ(Scan(0x3000, 0, 4096 + 15, {{start + 3000 + 1104, kMarker}}), 0);
    EXPECT_EQ(Scan(0x3000, 0, 4096 + 16, {{start + 3000 + 1104, kMarker}}), 1008);
}

TEST_F(ScanMemoryTest, ChunksOverlapBy16AndTheChunkAtZeroIsNotSearched) {
    // A 4096-byte region at 0000:0000 is searched as 0-2047 (skipped) and 2032-4095.
    Install(engine::kFileSignatures, {{"Spec.MemFile", 0x01, 1007, 0, 0, kMarker}});
    // A marker at 2016 ends at 2023, before the second chunk begins, so just the skipped chunk
    // holds it.
    EXPECT_EQ(Scan(0, 0, 4096, {{2016, kMarker}}), 0);
    // 2032 is 2048 - 16, the first paragraph of the second chunk; 4080, tried next, is the last
    // paragraph of the region.
    EXPECT_EQ(Scan(0, 0, 4096, {{2032, kMarker}}), 1007);
    EXPECT_EQ(Scan(0, 0, 4096, {{4080, kMarker}}), 1007);
    // The same region one paragraph higher starts elsewhere than 0000:0000.
    EXPECT_EQ(Scan(0, 16, 4096, {{16 + 2016, kMarker}}), 1007);
}

TEST_F(ScanMemoryTest, OnlyRecordsOnTheMemoryListsAreTried) {
    // Flags of 0 keep a record off the list. 09h puts Spec.MemOff on it through bit 0, so there
    // the 08h bit alone has to stop the match.
    Install(engine::kBootSignatures, {{"Spec.NoMem*", 0x00, 2001, 0, 0, kMarker},
                                      {"Spec.MemOff*", 0x09, 2002, 0, 0, kMarker}});
    Install(engine::kFileSignatures, {{"Spec.NoMemF", 0x00, 1001, 0, 0, kMarker}});
    EXPECT_EQ(Scan(0x2000, 0, 2048, {{0x20000 + 64, kMarker}}), 0);
}

TEST_F(ScanMemoryTest, BootTableFirstWithItsStarThenLowestRecord) {
    // The boot list reads 2, 1, 0. Records 1 and 2 both hold the marker and record 1 must win,
    // although record 2 is listed first; the file record that matches as well comes too late. The
    // name keeps its star here, unlike the one ScanBootSector returns.
    Install(engine::kBootSignatures, {{"Spec.Other*", 0x01, 2001, 0, 0, {0x11, 0x22}},
                                      {"Spec.MemBoot*", 0x02, 2002, 0, 0, kMarker},
                                      {"Spec.Later*", 0x04, 2003, 0, 0, kMarker}});
    Install(engine::kFileSignatures, {{"Spec.MemFile", 0x01, 1007, 0, 0, kMarker}});
    EXPECT_EQ(Scan(0x2000, 0, 2048, {{0x20000 + 64, kMarker}}), 2002);
    EXPECT_STREQ(name.data(), "Spec.MemBoot*");
}

TEST_F(ScanMemoryTest, NothingFoundWithoutTables) {
    EXPECT_EQ(Scan(0x2000, 0, 4096, {{0x20000, kMarker}}), 0);
}

}  // namespace
