// The decoders' output side: bytes and back-references written into the
// image, never past its end nor from outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine::packers {

class ImageWriter {
  public:
    explicit ImageWriter(std::span<uint8_t> image) : image_(image) {}

    bool Put(uint8_t value) {
        if (offset_ >= image_.size())
            return false;
        image_[offset_++] = value;
        return true;
    }

    // Copies length bytes from offset + delta on, one at a time, so a source
    // that overlaps the bytes being written repeats them. Stops (false) at the
    // first byte whose source or target lies outside the image.
    bool Copy(long delta, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            long source = static_cast<long>(offset_) + delta;
            if (offset_ >= image_.size() || source < 0 ||
                static_cast<size_t>(source) >= image_.size())
                return false;
            image_[offset_++] = image_[static_cast<size_t>(source)];
        }
        return true;
    }

    size_t Offset() const { return offset_; }

  private:
    std::span<uint8_t> image_;
    size_t offset_ = 0;
};

}  // namespace engine::packers
