// The writing side of the engine's bit reader: control words are reserved in
// the stream when their first bit is due, so the next word sits right after
// the byte that follows the 16th bit of the previous one, as the reader takes it.
#pragma once

#include <cstdint>
#include <vector>

namespace tools::packers {

class BitWriter {
  public:
    BitWriter() { Reserve(); }

    void Bit(unsigned bit) {
        word_ = static_cast<uint16_t>(word_ | (bit & 1u) << count_);
        if (++count_ == 16) {
            Flush();
            Reserve();
        }
    }

    // n bits, most significant first.
    void Bits(int n, unsigned value) {
        for (int i = n - 1; i >= 0; --i)
            Bit(value >> i & 1u);
    }

    void Byte(uint8_t value) { out_.push_back(value); }

    void Word(uint16_t value) {
        out_.push_back(static_cast<uint8_t>(value));
        out_.push_back(static_cast<uint8_t>(value >> 8));
    }

    std::vector<uint8_t> Finish() {
        Flush();
        return std::move(out_);
    }

  private:
    void Reserve() {
        slot_ = out_.size();
        out_.push_back(0);
        out_.push_back(0);
        word_ = 0;
        count_ = 0;
    }
    void Flush() {
        out_[slot_] = static_cast<uint8_t>(word_);
        out_[slot_ + 1] = static_cast<uint8_t>(word_ >> 8);
    }

    std::vector<uint8_t> out_;
    size_t slot_ = 0;
    uint16_t word_ = 0;
    int count_ = 0;
};

}  // namespace tools::packers
