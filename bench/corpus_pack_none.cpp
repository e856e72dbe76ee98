// Stand-in used while the packer encoders are not part of the build: the corpus
// then holds no packed files, and says so.
#include "bench/corpus_pack.h"

namespace bench {

std::optional<std::vector<uint8_t>> PackProgram(PackedKind, std::span<const uint8_t>) {
    return std::nullopt;
}

bool PackersAvailable() {
    return false;
}

}  // namespace bench
