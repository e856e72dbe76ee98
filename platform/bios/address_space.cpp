// Anonymous host pages: zero until written, returned whole when the machine goes.
#include "platform/bios/address_space.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace platform {

// Each object owns at most one private mapping: the constructor takes it, the destructor returns
// it, and a move hands it over, leaving the source null with size 0 so that the pages are unmapped
// once.
AddressSpace::AddressSpace(size_t size) : size_(size) {
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    bytes_ = static_cast<uint8_t*>(pages);
}

AddressSpace::~AddressSpace() {
    if (bytes_ != nullptr)
        munmap(bytes_, size_);
}

AddressSpace::AddressSpace(AddressSpace&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}

AddressSpace& AddressSpace::operator=(AddressSpace&& other) noexcept {
    // Without this test a self-move would unmap the pages and keep their address.
    if (this != &other) {
        if (bytes_ != nullptr)
            munmap(bytes_, size_);
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

}  // namespace platform
