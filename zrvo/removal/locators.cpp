// The locator table. Words are read little-endian from the start block; parts
// that a virus computed in 16 bits wrap as they did for it. A COM program runs
// at offset 100h, so addresses it kept are 100h above their file positions, and
// paragraph values are multiplied by 16.
#include "zrvo/removal/locators.h"

namespace zrvo::removal {
namespace {

// Reads words from the block. An indirect read can name any 16-bit position;
// one whose word does not lie wholly in the block is not read: the locator then
// gives no position, and the repair ends as for a damaged file, since the file
// does not hold what the virus would have left there.
class Words {
  public:
    explicit Words(StartBlock block) : block_(block) {}
    uint32_t operator()(uint32_t at) {
        if (at + 1 >= block_.size()) {
            outside_ = true;
            return 0;
        }
        return static_cast<uint32_t>(block_[at] | (block_[at + 1] << 8));
    }
    std::optional<int32_t> Result(uint32_t v) const {
        if (outside_)
            return std::nullopt;
        return static_cast<int32_t>(v);
    }

  private:
    StartBlock block_;
    bool outside_ = false;
};

constexpr uint32_t M(uint32_t v) {  // the part the virus computed in 16 bits
    return v & 0xFFFF;
}
// A word less 100h where the routine counts it as signed: below 100h it is negative.
constexpr uint32_t Signed(uint32_t word) {
    return static_cast<uint32_t>(static_cast<int32_t>(word) - 0x100);
}

// clang-format off
std::optional<int32_t> L10(StartBlock b) { Words W(b); return W.Result(M(W(0x0E) - 0x10) * 16 + W(0x0C)); }
std::optional<int32_t> L11(StartBlock b) { Words W(b); return W.Result(W(0x09) * 16); }
std::optional<int32_t> L12(StartBlock b) { Words W(b); return W.Result(W(0x04) * 16); }
std::optional<int32_t> L13(StartBlock b) { Words W(b); return W.Result(M(W(0x1D4) - 0x100)); }
std::optional<int32_t> L14(StartBlock b) { Words W(b); return W.Result(W(0x03)); }
std::optional<int32_t> L15(StartBlock b) { Words W(b); return W.Result(W(M(W(0x2D6) - 0x100))); }
std::optional<int32_t> L16(StartBlock b) { Words W(b); return W.Result(M(W(0x02) + 4)); }
std::optional<int32_t> L17(StartBlock b) { Words W(b); return W.Result(M(W(0x1BD) - 0x100)); }
std::optional<int32_t> L18(StartBlock b) { Words W(b); return W.Result(Signed(W(0x01))); }
std::optional<int32_t> L19(StartBlock b) { Words W(b); return W.Result(W(0x0B) * 16); }
std::optional<int32_t> L1A(StartBlock b) { Words W(b); return W.Result(Signed(W(0x03))); }
std::optional<int32_t> L1B(StartBlock b) { Words W(b); return W.Result(W(0x0F)); }
std::optional<int32_t> L1C(StartBlock b) { Words W(b); return W.Result(W(M(W(0x2B3) - 0x100))); }
std::optional<int32_t> L1D(StartBlock b) { Words W(b); return W.Result(M(W(0x05) - 0x10) * 16 + W(0x0F)); }
std::optional<int32_t> L1E(StartBlock b) { Words W(b); return W.Result(M(W(0x02) - 0x10) * 16 + W(0x0C)); }
std::optional<int32_t> L1F(StartBlock b) { Words W(b); return W.Result(W(W(0x76))); }
std::optional<int32_t> L20(StartBlock b) { Words W(b); return W.Result(M(W(0x11) * 16 + W(0x0D) - 0x100)); }
std::optional<int32_t> L21(StartBlock b) {
    Words W(b);
    const uint32_t p = M(W(0x01) - W(0x05) - 0x100);
    return W.Result(M(W(0x10) - 0x100) + M(W(p) * 16));
}
std::optional<int32_t> L22(StartBlock b) { Words W(b); return W.Result(Signed(W(M(W(0x03) - 0x100)))); }
std::optional<int32_t> L23(StartBlock b) { Words W(b); return W.Result(Signed(W(0x02))); }
std::optional<int32_t> L24(StartBlock b) { Words W(b); return W.Result(M(W(0x04) + 6)); }
std::optional<int32_t> L25(StartBlock b) { Words W(b); return W.Result(M(W(0x0B) * 16) + Signed(W(0x09))); }
std::optional<int32_t> L26(StartBlock b) {
    Words W(b);
    const uint32_t p = M(W(0x0E) - 0x100), q = M(W(0x08) - 0x100);
    return W.Result(M(W(p) + W(q) * 16));
}
std::optional<int32_t> L27(StartBlock b) { Words W(b); return W.Result(M((W(0x0C) - 0x10) * 16)); }
std::optional<int32_t> L28(StartBlock b) {
    Words W(b);
    const uint32_t p = M(W(0x03) - 0x100);
    return W.Result(M(W(p) * 16) + M(W(0x0E) - 0x100));
}
// clang-format on

}  // namespace

const std::array<Locator, kLastLocator - kFirstLocator + 1> kLocators = {
    L10, L11, L12, L13, L14, L15, L16, L17, L18, L19, L1A, L1B, L1C,
    L1D, L1E, L1F, L20, L21, L22, L23, L24, L25, L26, L27, L28,
};

Locator FindLocator(uint8_t number) {
    if (number < kFirstLocator || number > kLastLocator)
        return nullptr;
    return kLocators[number - kFirstLocator];
}

}  // namespace zrvo::removal
