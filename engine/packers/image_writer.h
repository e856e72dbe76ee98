// The decoders' output side: bytes and back-references written into the
// image, never past its end nor from outside it. The image need not be cleared
// first: a byte not written reads as zero, and those after the last one written
// are set to zero when the writer goes, so each byte is stored once.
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
    ~ImageWriter() { Clear(image_.size()); }
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    bool Put(uint8_t value) {
        if (offset_ >= image_.size())
            return false;
        image_[offset_++] = value;
        Written();
        return true;
    }

    // Writes the bytes one after the other; false when the image ends before
    // the last of them, the ones that fit being written.
    bool Put(std::span<const uint8_t> bytes) {
        size_t n = std::min(bytes.size(), image_.size() - offset_);
        std::copy_n(bytes.begin(), n, image_.begin() + static_cast<long>(offset_));
        offset_ += n;
        Written();
        return n == bytes.size();
    }

    // count copies of value; false when the image ends first, the copies that
    // fit being written.
    bool Fill(uint8_t value, size_t count) {
        size_t n = std::min(count, image_.size() - offset_);
        std::fill_n(image_.begin() + static_cast<long>(offset_), n, value);
        offset_ += n;
        Written();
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
        // A source at or ahead of the target reads bytes not written yet: zeros.
        if (delta >= 0)
            Clear(static_cast<size_t>(source) + n);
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
        Written();
        return n == length;
    }

    size_t Offset() const { return offset_; }

  private:
    void Written() { clear_ = std::max(clear_, offset_); }
    // Zeroes the bytes from the first neither written nor zeroed up to end.
    void Clear(size_t end) {
        if (end <= clear_)
            return;
        std::memset(image_.data() + clear_, 0, end - clear_);
        clear_ = end;
    }

    std::span<uint8_t> image_;
    size_t offset_ = 0;
    size_t clear_ = 0;  // the bytes before it are written or zeroed
};

}  // namespace engine::packers
