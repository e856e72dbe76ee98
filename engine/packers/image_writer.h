// The decoders' output side: bytes and back-references written into the
// image, never past its end nor from outside it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

    // Writes the bytes one after the other; false when the image ends before
    // the last of them, the ones that fit being written.
    bool Put(std::span<const uint8_t> bytes) {
        size_t n = std::min(bytes.size(), image_.size() - offset_);
        std::copy_n(bytes.begin(), n, image_.begin() + static_cast<long>(offset_));
        offset_ += n;
        return n == bytes.size();
    }

    // count copies of value; false when the image ends first, the copies that
    // fit being written.
    bool Fill(uint8_t value, size_t count) {
        size_t n = std::min(count, image_.size() - offset_);
        std::fill_n(image_.begin() + static_cast<long>(offset_), n, value);
        offset_ += n;
        return n == count;
    }

    // Copies length bytes from offset + delta on, as if one at a time, so a
    // source that overlaps the bytes being written repeats them. Stops (false)
    // at the first byte whose source or target lies outside the image.
    bool Copy(long delta, size_t length) {
        // Source and target move on together, so how many bytes can be copied
        // is known before the first: none when the first source lies outside
        // the image, else as many as fit before the target or the source
        // reaches the image's end.
        const long source = static_cast<long>(offset_) + delta;
        if (source < 0 || static_cast<size_t>(source) >= image_.size())
            return length == 0;
        const size_t n = std::min(
            {length, image_.size() - offset_, image_.size() - static_cast<size_t>(source)});
        uint8_t* to = image_.data() + offset_;
        const uint8_t* from = image_.data() + source;
        if (delta <= -static_cast<long>(n)) {
            std::memcpy(to, from, n);  // the source ends before the target begins
        } else if (delta == -1) {
            std::memset(to, *from, n);  // every byte repeats the one just before it
        } else {
            for (size_t i = 0; i < n; ++i)
                to[i] = from[i];  // forward, one at a time: an overlapping source repeats
        }
        offset_ += n;
        return n == length;
    }

    size_t Offset() const { return offset_; }

  private:
    std::span<uint8_t> image_;
    size_t offset_ = 0;
};

}  // namespace engine::packers
