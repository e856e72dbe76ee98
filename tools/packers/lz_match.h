// A greedy LZ77 match finder for the encoders: the longest earlier match at a
// position within a window, the nearest among equals. Not tuned for ratio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tools::packers {

struct Match {
    size_t length = 0;  // 0: none (a match has at least 2 bytes)
    size_t distance = 0;
};

class MatchFinder {
  public:
    MatchFinder(std::span<const uint8_t> data, size_t maxDistance, size_t maxLength);
    Match Find(size_t position) const;
    // Every position passed over must be inserted, in order.
    void Insert(size_t position);

  private:
    std::span<const uint8_t> data_;
    size_t maxDistance_;
    size_t maxLength_;
    std::vector<int32_t> head_;
    std::vector<int32_t> previous_;
};

// Calls literal(byte) or match(m) for the whole of data, greedily; encodable
// says whether the format can express a match of that length and distance.
template <typename Encodable, typename Literal, typename Emit>
void ParseGreedy(std::span<const uint8_t> data, size_t maxDistance, size_t maxLength,
                 Encodable encodable, Literal literal, Emit match) {
    MatchFinder finder(data, maxDistance, maxLength);
    size_t position = 0;
    while (position < data.size()) {
        Match m = finder.Find(position);
        if (m.length >= 2 && encodable(m)) {
            match(m);
            for (size_t end = position + m.length; position < end; ++position)
                finder.Insert(position);
        } else {
            literal(data[position]);
            finder.Insert(position++);
        }
    }
}

}  // namespace tools::packers
