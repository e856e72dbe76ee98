// The bit reader shared by the PKLITE, LZEXE and Z2 decoders: 16-bit control
// words and plain bytes interleaved in one stream, every read bounded by the
// compressed block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine::packers {

class BitReader {
  public:
    // Takes the first control word at once; a block shorter than a word gives
    // a reader whose every read fails.
    explicit BitReader(std::span<const uint8_t> stream) : stream_(stream) { NextWord(); }

    // The lowest bit of the control word. When its last bit has been taken the
    // next word is fetched at once, before any byte that follows it; a block
    // that has no whole word left there lets this bit through and fails every
    // later read.
    bool Bit(unsigned& bit) {
        if (count_ == 0)
            return false;
        bit = word_ & 1u;
        word_ >>= 1;
        if (--count_ == 0)
            NextWord();
        return true;
    }

    // n bits, the first taken being the most significant.
    bool Bits(int n, unsigned& value) {
        value = 0;
        for (int i = 0; i < n; ++i) {
            unsigned bit = 0;
            if (!Bit(bit))
                return false;
            value = (value << 1) | bit;
        }
        return true;
    }

    bool Byte(uint8_t& value) {
        if (position_ >= stream_.size())
            return false;
        value = stream_[position_++];
        return true;
    }

    bool Word(uint16_t& value) {
        if (stream_.size() - position_ < 2)
            return false;
        value = static_cast<uint16_t>(stream_[position_] | stream_[position_ + 1] << 8);
        position_ += 2;
        return true;
    }

    bool Skip(size_t n) {
        if (stream_.size() - position_ < n)
            return false;
        position_ += n;
        return true;
    }

    size_t Position() const { return position_; }

  private:
    void NextWord() {
        if (stream_.size() - position_ < 2) {
            position_ = stream_.size();
            count_ = 0;
            return;
        }
        word_ = static_cast<uint16_t>(stream_[position_] | stream_[position_ + 1] << 8);
        position_ += 2;
        count_ = 16;
    }

    std::span<const uint8_t> stream_;
    size_t position_ = 0;
    uint16_t word_ = 0;
    int count_ = 0;
};

}  // namespace engine::packers
