// Hand-written compressed streams for the decoder tests: bits given as text,
// most significant first, placed into 16-bit control words that sit in the
// stream where the decoders' bit reader takes them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine::packers::testing {

class StreamBuilder {
  public:
    StreamBuilder() { Reserve(); }

    // "0110" or "0 1 10": spaces are ignored.
    StreamBuilder& Bits(std::string_view bits) {
        for (char c : bits) {
            if (c == ' ')
                continue;
            word_ = static_cast<uint16_t>(word_ | (c == '1' ? 1u : 0u) << count_);
            if (++count_ == 16) {
                Store();
                Reserve();
            }
        }
        return *this;
    }
    StreamBuilder& Byte(uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    StreamBuilder& Word(uint16_t value) {
        bytes_.push_back(static_cast<uint8_t>(value));
        bytes_.push_back(static_cast<uint8_t>(value >> 8));
        return *this;
    }
    std::vector<uint8_t> Bytes() {
        Store();
        return bytes_;
    }

  private:
    void Reserve() {
        slot_ = bytes_.size();
        bytes_.insert(bytes_.end(), {0, 0});
        word_ = 0;
        count_ = 0;
    }
    void Store() {
        bytes_[slot_] = static_cast<uint8_t>(word_);
        bytes_[slot_ + 1] = static_cast<uint8_t>(word_ >> 8);
    }

    std::vector<uint8_t> bytes_;
    size_t slot_ = 0;
    uint16_t word_ = 0;
    int count_ = 0;
};

}  // namespace engine::packers::testing
