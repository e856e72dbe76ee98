// The locators on start blocks written for them: the values of the cases the
// routines are known by, the signed results, the indirect reads, and the
// positions that would lie outside the block.
#include <gtest/gtest.h>

#include <array>

#include "zrvo/removal/locators.h"

namespace {

using namespace zrvo::removal;

struct Block {
    std::array<uint8_t, kStartBlockSize> bytes{};
    Block& W(size_t at, uint16_t v) {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
        return *this;
    }
};

std::optional<int32_t> Locate(uint8_t locator, const Block& b) {
    return FindLocator(locator)(StartBlock(b.bytes));
}

TEST(Locators, KnownValues) {
    struct Case {
        const char* what;
        uint8_t locator;
        Block block;
        int32_t v;
    };
    const Case cases[] = {
        {"mov value 0080h less 100h is negative", 0x18, Block().W(0x01, 0x0080), -128},
        {"paragraph 1234h", 0x11, Block().W(0x09, 0x1234), 0x12340},
        {"paragraph less 10h, in 16 bits", 0x27, Block().W(0x0C, 0x1234), 0x2240},
        {"indirect word at W(1) - W(5) - 100h", 0x21,
         Block().W(0x01, 0x0300).W(0x05, 0x0100).W(0x100, 0x0123).W(0x10, 0x0105), 0x1235},
        {"segment arithmetic wraps in 16 bits", 0x10, Block().W(0x0E, 0x0008).W(0x0C, 3),
         0xFFF80 + 3},
        {"signed sum below 100h", 0x25, Block().W(0x0B, 0x0000).W(0x09, 0x0010), -0xF0},
        {"indirect signed", 0x22, Block().W(0x03, 0x0140).W(0x40, 0x0050), -0xB0},
        {"two indirect words", 0x26,
         Block().W(0x0E, 0x0120).W(0x08, 0x0130).W(0x20, 7).W(0x30, 0x21), 0x217},
        {"deep in the block", 0x15, Block().W(0x2D6, 0x03FE).W(0x2FE, 0x4321), 0x4321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Locate(c.locator, c.block), std::optional<int32_t>(c.v));
    }
}

// An indirect read whose word would reach past byte 767 gives no position, and
// every routine stays inside the block whatever the block holds.
TEST(Locators, ReadsStayInsideTheBlock) {
    struct Case {
        uint8_t locator;
        Block block;
    };
    const Case outside[] = {
        {0x15, Block().W(0x2D6, 0x03FF)},  // p = 2FFh: the word's second byte is 300h
        {0x1C, Block().W(0x2B3, 0x0100 + 767)},
        {0x1F, Block().W(0x76, 0xFFFF)},
        {0x21, Block().W(0x01, 0x0000).W(0x05, 0x0000)},  // p = FF00h
        {0x22, Block().W(0x03, 0x0000)},
        {0x26, Block().W(0x0E, 0x0120).W(0x08, 0x0000)},
        {0x28, Block().W(0x03, 0x0100 + 800)},
    };
    for (const Case& c : outside) {
        SCOPED_TRACE(c.locator);
        EXPECT_EQ(Locate(c.locator, c.block), std::nullopt);
    }
    Block full;
    full.bytes.fill(0xFF);
    for (uint8_t l = kFirstLocator; l <= kLastLocator; ++l)
        Locate(l, full);  // under the sanitizers: no read outside the block
    EXPECT_EQ(FindLocator(0x0F), nullptr);
    EXPECT_EQ(FindLocator(0x29), nullptr);
}

}  // namespace
