// Stand-in used while the specimen builder is not part of the build: the corpus
// then holds no infected files, and says so.
#include "bench/corpus_specimens.h"

namespace bench {

std::vector<SpecimenType> FileSpecimenTypes() {
    return {};
}

std::vector<uint8_t> MakeSpecimenFile(const SpecimenType&, std::span<const uint8_t>) {
    return {};
}

}  // namespace bench
