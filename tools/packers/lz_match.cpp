// Hash chains over two-byte keys: every candidate already matches two bytes,
// so short matches (which some formats code cheaply) are found too.
#include "tools/packers/lz_match.h"

#include <algorithm>

namespace tools::packers {
namespace {
// Finds earlier matches through linked chains: head_ holds the newest position of each two-byte
// key and previous_ leads from a position to the next older one. Find must run before Insert for
// the same position, or it would meet itself at distance 0. This constant caps the candidates
// tried per search.
constexpr int kChainDepth = 64;

size_t Key(std::span<const uint8_t> data, size_t position) {
    return size_t{data[position]} | size_t{data[position + 1]} << 8;
}
}  // namespace

MatchFinder::MatchFinder(std::span<const uint8_t> data, size_t maxDistance, size_t maxLength)
    : data_(data),
      maxDistance_(maxDistance),
      maxLength_(maxLength),
      head_(65536, -1),
      previous_(data.size(), -1) {}

Match MatchFinder::Find(size_t position) const {
    Match best;
    if (position + 2 > data_.size())
        return best;
    size_t limit = std::min(maxLength_, data_.size() - position);
    int32_t candidate = head_[Key(data_, position)];
    for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
        size_t distance = position - static_cast<size_t>(candidate);
        // Chains run from newest to oldest, so every later candidate would be farther still.
        if (distance > maxDistance_)
            break;
        size_t length = 2;
        // The match may run into the bytes being matched: in "aaaa", position 1 matches 3 bytes at
        // distance 1.
        while (length < limit && data_[candidate + length] == data_[position + length])
            ++length;
        if (length > best.length) {
            best = {length, distance};
            if (length == limit)
                break;
        }
        candidate = previous_[static_cast<size_t>(candidate)];
    }
    return best;
}

void MatchFinder::Insert(size_t position) {
    if (position + 2 > data_.size())
        return;
    size_t key = Key(data_, position);
    previous_[position] = head_[key];
    head_[key] = static_cast<int32_t>(position);
}

}  // namespace tools::packers
