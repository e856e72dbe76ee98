// The blocks a DOS program takes from DOS (scan buffers, images, copy buffers)
// come from this one allocator, which tests can make fail after N blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::heap {

// An owned block; empty when the allocation failed.
class Block {
  public:
    Block() = default;
    explicit operator bool() const { return bytes_ != nullptr; }
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    std::span<uint8_t> span() { return {bytes_.get(), size_}; }
    std::span<const uint8_t> span() const { return {bytes_.get(), size_}; }

  private:
    struct Release {
        void operator()(uint8_t* bytes) const;
    };
    friend Block Take(size_t, bool);
    std::unique_ptr<uint8_t[], Release> bytes_;
    size_t size_ = 0;
};

// Zero-filled block of size bytes (at most 65,536 for DOS code; larger is allowed for images).
Block Allocate(size_t size);
// A block as Allocate gives it but with its bytes left as they come, for data
// put into it at once (whoever fills it sets to zero what it leaves).
Block AllocateUnfilled(size_t size);

// Test hook: the next n allocations succeed, every later one fails; -1 never fails.
void FailAfter(long n);
// Allocations refused by the hook since the last FailAfter: 0 means the operation
// under test never reached its failing block.
long Refusals();
// Blocks handed out and not yet released (for leak checks in tests).
long LiveBlocks();

}  // namespace platform::heap
