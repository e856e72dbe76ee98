// An allocator for the nodes of a folder directory's maps (names, aliases,
// entries): a directory's thousands of small nodes come and go together, which
// overflows malloc's caches of small blocks; here each map keeps freed nodes on
// lists of its own and gives its memory back when it goes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace platform {

// Blocks of up to kLargest bytes from chunks, freed blocks kept for reuse by size
// class; larger ones (bucket arrays) from operator new. Single-threaded.
class NodePool {
  public:
    static constexpr size_t kLargest = 256;
    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    void* Allocate(size_t bytes) {
        if (bytes > kLargest)
            return ::operator new(bytes);
        size_t type = Class(bytes);
        if (Free* block = free_[type]) {
            free_[type] = block->next;
            return block;
        }
        size_t size = (type + 1) * kGrain;
        if (left_ < size)
            Grow();
        void* block = next_;
        next_ += size;
        left_ -= size;
        return block;
    }
    void Deallocate(void* block, size_t bytes) {
        if (bytes > kLargest) {
            ::operator delete(block);
            return;
        }
        size_t type = Class(bytes);
        free_[type] = new (block) Free{free_[type]};
    }

  private:
    static constexpr size_t kGrain = alignof(std::max_align_t);
    // Chunks grow from 1 KB to 16 KB, so that the many maps with a few names
    // (the kept names of directories let go of) stay small.
    static constexpr size_t kFirstChunk = 1024, kLastChunk = 16384;
    struct Free {
        Free* next;
    };
    static size_t Class(size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGrain; }
    void Grow() {
        size_t size = chunks_.empty() ? kFirstChunk : std::min(2 * chunkSize_, kLastChunk);
        chunks_.push_back(
            std::make_unique_for_overwrite<std::max_align_t[]>(size / sizeof(std::max_align_t)));
        next_ = reinterpret_cast<std::byte*>(chunks_.back().get());
        left_ = chunkSize_ = size;
    }
    std::vector<std::unique_ptr<std::max_align_t[]>> chunks_;
    Free* free_[kLargest / kGrain] = {};
    std::byte* next_ = nullptr;
    size_t left_ = 0;
    size_t chunkSize_ = 0;
};

// A map with this allocator has a pool of its own (copies get a new one); a map
// moved takes its pool along. A plain one (Plain()) takes every block from
// operator new, for the many small maps that live long.
template <class T>
class PoolAllocator {
  public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;
    using is_always_equal = std::false_type;

    PoolAllocator() : pool_(std::make_shared<NodePool>()) {}
    static PoolAllocator Plain() noexcept { return PoolAllocator(nullptr); }
    // A map moved from keeps a share of the pool, so that it can be used again.
    PoolAllocator(const PoolAllocator&) noexcept = default;
    PoolAllocator& operator=(const PoolAllocator&) noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : pool_(other.pool_) {}

    T* allocate(size_t n) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        if (!pool_)
            return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(pool_->Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (!pool_)
            ::operator delete(p);
        else
            pool_->Deallocate(p, n * sizeof(T));
    }
    PoolAllocator select_on_container_copy_construction() const {
        return pool_ ? PoolAllocator() : Plain();
    }

    template <class U>
    bool operator==(const PoolAllocator<U>& other) const noexcept {
        return pool_ == other.pool_;
    }

  private:
    template <class U>
    friend class PoolAllocator;
    explicit PoolAllocator(std::nullptr_t) noexcept {}
    std::shared_ptr<NodePool> pool_;
};

}  // namespace platform
