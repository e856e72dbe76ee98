// The corpus's infected files, from the specimen builder.
#include "bench/corpus_specimens.h"
#include "tools/zrvospec/specimens.h"

namespace bench {

// Filters the builder's specimens into types, whose names MakeSpecimenFile later passes back as
// the lookup key, so they must stay unchanged.
std::vector<SpecimenType> FileSpecimenTypes() {
    std::vector<SpecimenType> types;
    for (const auto& s : tools::specimens::Specimens()) {
        bool file = s.kind == tools::specimens::SpecimenKind::kFile;
        bool builtin = s.kind == tools::specimens::SpecimenKind::kBuiltin;
        if ((file || builtin) && s.number != 0)
            types.push_back({std::string(s.name), s.number, s.exeType, builtin});
    }
    return types;
}

std::vector<uint8_t> MakeSpecimenFile(const SpecimenType& type, std::span<const uint8_t> host) {
    auto bytes = tools::specimens::MakeSpecimen(type.name, host);
    // The retry drops the caller's host, so the result need not contain it. If this fails too, the
    // empty vector makes BuildTree stop.
    if (bytes.empty())
        bytes = tools::specimens::MakeSpecimen(type.name);
    return bytes;
}

}  // namespace bench
