// The one allocator for a program's DOS memory blocks, with the failure hook
// that lets tests walk every "no memory" path.
#include "platform/heap.h"

#include <atomic>
#include <new>

namespace platform::heap {
namespace {
std::atomic<long> failAfter{-1};
std::atomic<long> live{0};
std::atomic<long> refusals{0};
}  // namespace

void Block::Release::operator()(uint8_t* bytes) const {
    --live;
    delete[] bytes;
}

// The one way blocks are made (a friend of Block), zero-filled or not.
Block Take(size_t size, bool zeroed) {
    long n = failAfter;
    if (n == 0) {
        ++refusals;
        return {};
    }
    if (n > 0)
        failAfter = n - 1;
    Block block;
    const size_t bytes = size == 0 ? 1 : size;
    block.bytes_.reset(zeroed ? new (std::nothrow) uint8_t[bytes]()
                              : new (std::nothrow) uint8_t[bytes]);
    if (!block.bytes_)
        return {};
    ++live;
    block.size_ = size;
    return block;
}

Block Allocate(size_t size) {
    return Take(size, true);
}

Block AllocateUnfilled(size_t size) {
    return Take(size, false);
}

void FailAfter(long n) {
    failAfter = n;
    refusals = 0;
}

long Refusals() {
    return refusals;
}
long LiveBlocks() {
    return live;
}

}  // namespace platform::heap
