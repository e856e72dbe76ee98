// The bit reader shared by the PKLITE, LZEXE and Z2 decoders: 16-bit control
// words and plain bytes interleaved in one stream, every read bounded by the
// compressed block.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/little_endian.h"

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

    // Takes the bits equal to bit that come next in the control word, short of
    // its last one (whose taking fetches the next word), and returns how many
    // it took: a decoder's run of literals, whose bytes then follow one another.
    unsigned Run(unsigned bit) {
        if (count_ <= 1)
            return 0;
        unsigned others = bit == 0 ? word_ : ~unsigned{word_};  // the run's bits as 0s
        auto n = static_cast<unsigned>(std::countr_zero(others | 1u << (count_ - 1)));
        word_ = static_cast<uint16_t>(word_ >> n);
        count_ -= static_cast<int>(n);
        return n;
    }

    bool Byte(uint8_t& value) {
        if (position_ >= stream_.size())
            return false;
        value = stream_[position_++];
        return true;
    }

    // The next n bytes, fewer when the block ends before them.
    std::span<const uint8_t> Bytes(size_t n) {
        std::span<const uint8_t> bytes =
            stream_.subspan(position_, std::min(n, stream_.size() - position_));
        position_ += bytes.size();
        return bytes;
    }

    bool Word(uint16_t& value) {
        if (stream_.size() - position_ < 2)
            return false;
        value = platform::le::Get16(stream_, position_);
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
        word_ = platform::le::Get16(stream_, position_);
        position_ += 2;
        count_ = 16;
    }

    std::span<const uint8_t> stream_;
    size_t position_ = 0;
    uint16_t word_ = 0;
    int count_ = 0;
};

}  // namespace engine::packers
