// The machine's address space as host memory: pages of zeros taken from the
// host as the machine first writes them, so that the megabyte a machine holds
// costs only the few pages its tables and programs use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

class AddressSpace {
  public:
    AddressSpace() = default;
    // Throws std::bad_alloc when the host has no memory to give.
    explicit AddressSpace(size_t size);
    ~AddressSpace();
    AddressSpace(AddressSpace&& other) noexcept;
    AddressSpace& operator=(AddressSpace&& other) noexcept;
    AddressSpace(const AddressSpace&) = delete;
    AddressSpace& operator=(const AddressSpace&) = delete;

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    operator std::span<uint8_t>() { return {bytes_, size_}; }
    operator std::span<const uint8_t>() const { return {bytes_, size_}; }

  private:
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

}  // namespace platform
