// The DOS memory-block allocator and its failure hook.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/heap.h"

namespace {

using namespace platform;

TEST(Heap, BlocksAreZeroedAndCounted) {
    // Counted from a baseline, since other blocks in the process may be live already.
    long before = heap::LiveBlocks();
    {
        heap::Block block = heap::Allocate(4096);
        ASSERT_TRUE(block);
        EXPECT_EQ(block.size(), 4096u);
        EXPECT_TRUE(std::all_of(block.span().begin(), block.span().end(),
                                [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(heap::LiveBlocks(), before + 1);
    }
    EXPECT_EQ(heap::LiveBlocks(), before);
}

TEST(Heap, FailsAfterTheGivenNumberOfBlocks) {
    heap::FailAfter(2);
    // Declarators are initialised left to right, so c is the third block and the one past the
    // limit of 2.
    heap::Block a = heap::Allocate(16), b = heap::Allocate(16), c = heap::Allocate(16);
    // The limit stays set until changed; -1 lifts it for the last allocation below.
    heap::FailAfter(-1);
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
    EXPECT_FALSE(c);
    EXPECT_EQ(c.data(), nullptr);
    EXPECT_TRUE(heap::Allocate(16));
}

}  // namespace
