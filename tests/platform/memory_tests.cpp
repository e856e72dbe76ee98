// The machine's memory: the synthetic DOS layout and memory dumps, walked from the
// list of lists along the memory control blocks to the 'Z' block at the top.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/bios/memory_layout.h"
#include "platform/memory.h"

namespace platform::memory {
namespace {

uint16_t Word(std::span<const uint8_t> m, uint32_t at) {
    return static_cast<uint16_t>(m[at] | m[at + 1] << 8);
}

// Walks from the list of lists as the memory check does; returns the chain.
std::vector<uint16_t> ChainFromListOfLists(std::span<const uint8_t> m, const Layout& layout) {
    uint16_t first = Word(m, layout.listOfLists.Linear() - 2);
    EXPECT_EQ(first, layout.firstMcb);
    auto chain = WalkMcbChain(m, first);
    EXPECT_TRUE(chain);
    return chain.value_or(std::vector<uint16_t>{});
}

uint32_t EndOf(std::span<const uint8_t> m, uint16_t block) {
    return block + Word(m, (uint32_t{block} << 4) + 3) + 1u;
}

TEST(MemoryLayout, SyntheticChainRunsFromTheListOfListsToTheTop) {
    for (uint16_t kb : {640, 512, 639}) {
        SCOPED_TRACE(kb);
        std::vector<uint8_t> m(kAddressSpace, 0xEE);
        Layout layout = BuildSyntheticMemory(m, {kb, false, 2, 1});
        EXPECT_EQ(Word(m, 0x413), kb);
        std::vector<uint16_t> chain = ChainFromListOfLists(m, layout);
        ASSERT_GE(chain.size(), 4u);
        for (size_t i = 0; i + 1 < chain.size(); ++i) {
            EXPECT_EQ(m[uint32_t{chain[i]} << 4], 'M');
            EXPECT_EQ(EndOf(m, chain[i]), chain[i + 1]);  // blocks follow one another
        }
        EXPECT_EQ(m[uint32_t{chain.back()} << 4], 'Z');
        EXPECT_EQ(EndOf(m, chain.back()), uint32_t{kb} * 64);
        EXPECT_EQ(m[0x449], 3);  // colour text mode
        EXPECT_EQ(std::vector<uint8_t>(m.begin() + 0xFFFF0, m.begin() + 0xFFFF5),
                  (std::vector<uint8_t>{0xEA, 0x5B, 0xE0, 0x00, 0xF0}));  // the reset entry
        // The program memory above DOS is clean.
        uint32_t top = uint32_t{kb} * 1024;
        EXPECT_EQ(std::count(m.begin() + 0x10000, m.begin() + top, 0), top - 0x10000);
    }
}

TEST(MemoryLayout, DumpChainIsFoundByWalkingOrFromFirstMcb) {
    std::vector<uint8_t> dump(kAddressSpace);
    Layout original = BuildSyntheticMemory(dump, {});
    dump[0x0200 << 4] = 'M';  // a stray 'M' below DOS that leads nowhere
    dump.resize(640 * 1024);

    std::vector<uint8_t> m(kAddressSpace);
    Layout found;
    ASSERT_EQ(LoadMemoryDump(dump, std::nullopt, m, found), "");
    EXPECT_EQ(found.firstMcb, original.firstMcb);
    EXPECT_EQ(found.listOfLists.Linear(), original.listOfLists.Linear());
    EXPECT_EQ(ChainFromListOfLists(m, found).size(), 5u);

    Layout given;
    ASSERT_EQ(LoadMemoryDump(dump, original.firstMcb, m, given), "");
    EXPECT_EQ(given.listOfLists.Linear(), original.listOfLists.Linear());
}

TEST(MemoryLayout, DumpWithoutDosListOfListsKeepsTheFirstBlockInTheBiosArea) {
    std::vector<uint8_t> dump(640 * 1024, 0);
    dump[0x413] = 0x80;  // 640K
    dump[0x414] = 0x02;
    // A chain of two blocks at 0x1000: 'M' of 0x100 paragraphs, then 'Z' to the top.
    dump[0x10000] = 'M';
    dump[0x10003] = 0x00;
    dump[0x10004] = 0x01;
    dump[0x11010] = 'Z';
    uint16_t zsize = 0xA000 - 0x1101 - 1;
    dump[0x11013] = static_cast<uint8_t>(zsize);
    dump[0x11014] = static_cast<uint8_t>(zsize >> 8);
    std::vector<uint8_t> m(kAddressSpace);
    Layout layout;
    ASSERT_EQ(LoadMemoryDump(dump, std::nullopt, m, layout), "");
    EXPECT_EQ(layout.firstMcb, 0x1000);
    EXPECT_EQ(layout.listOfLists.Linear(), 0x4F2u);
    EXPECT_EQ(ChainFromListOfLists(m, layout), (std::vector<uint16_t>{0x1000, 0x1101}));
}

// A dump in which every paragraph is an 'M' block of no size, each leading to
// the next: every segment starts a chain that runs to the end of memory. It is
// refused (or its real chain found) in one pass, not one walk per segment.
TEST(MemoryLayout, HostileChainsAreWalkedOnce) {
    std::vector<uint8_t> hostile(kAddressSpace, 0);
    for (uint32_t at = 0x500; at + 16 <= hostile.size(); at += 16)
        hostile[at] = 'M';
    hostile[0x413] = 0x80;  // 640K
    hostile[0x414] = 0x02;
    std::vector<uint8_t> withChain = hostile;
    // A real chain above the hostile run: 'M' at 0x8000, 'Z' from 0x8001 to the top.
    withChain[0x80003] = 0;
    withChain[0x80004] = 0;
    withChain[0x80010] = 'Z';
    const uint16_t zsize = 0xA000 - 0x8001 - 1;
    withChain[0x80013] = static_cast<uint8_t>(zsize);
    withChain[0x80014] = static_cast<uint8_t>(zsize >> 8);
    for (uint32_t at = 0x80020; at < 0xA0000; at += 16)
        withChain[at] = 0;
    struct Case {
        const char* name;
        const std::vector<uint8_t>& dump;
        const char* reason;
        uint16_t firstMcb;
    };
    const Case cases[] = {
        {"no chain ends at the top", hostile,
         "memory dump: no memory block chain ending at 640K (set first_mcb)", 0},
        // Every 'M' below 0x8000 leads into the real chain: the lowest is the answer.
        {"every block leads into the chain", withChain, "", 0x0050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> m(kAddressSpace);
        Layout layout;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LoadMemoryDump(c.dump, std::nullopt, m, layout), c.reason);
        auto took = std::chrono::steady_clock::now() - start;
        if (c.firstMcb) {
            EXPECT_EQ(layout.firstMcb, c.firstMcb);
        }
        // One pass takes milliseconds even under the sanitizers; a walk from every
        // segment takes tens of seconds.
        EXPECT_LT(took, std::chrono::seconds(1));
    }
}

TEST(MemoryLayout, UnusableDumpsAreRefused) {
    std::vector<uint8_t> full(kAddressSpace);
    BuildSyntheticMemory(full, {});
    struct Case {
        const char* name;
        std::vector<uint8_t> dump;
        std::optional<uint16_t> firstMcb;
        const char* reason;
    };
    std::vector<uint8_t> noChain = full;
    noChain[uint32_t{WalkMcbChain(full, 0x0253)->back()} << 4] = 'X';  // the 'Z' block
    const Case cases[] = {
        {"too short for the BIOS data area", std::vector<uint8_t>(0x400), std::nullopt,
         "memory dump too short to hold the BIOS data area"},
        {"below the top of memory", std::vector<uint8_t>(full.begin(), full.begin() + 512 * 1024),
         std::nullopt, "memory dump ends at 512K, below the top of conventional memory (640K)"},
        {"no chain", noChain, std::nullopt,
         "memory dump: no memory block chain ending at 640K (set first_mcb)"},
        {"first_mcb that is no block", full, uint16_t{0x0300},
         "memory dump: no memory block chain at first_mcb 768"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> m(kAddressSpace);
        Layout layout;
        EXPECT_EQ(LoadMemoryDump(c.dump, c.firstMcb, m, layout), c.reason) << c.name;
    }
}

}  // namespace
}  // namespace platform::memory
