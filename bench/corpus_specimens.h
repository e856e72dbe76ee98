// Infected files for the benchmark corpus, made by the specimen builder around
// hosts the corpus generates. Backed by the specimen builder when it is part of
// the build.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace bench {

struct SpecimenType {
    std::string name;  // as the specimen builder knows it
    uint16_t number = 0;
    bool exeType = false;
    bool builtin = false;  // found by a built-in detection, not by a file signature
};

// The file specimens that a scan reports (switched-off records left out).
std::vector<SpecimenType> FileSpecimenTypes();

// The specimen around host (a COM image or an EXE file of the specimen's type);
// around the builder's own host when that one does not suit. Empty on failure.
std::vector<uint8_t> MakeSpecimenFile(const SpecimenType& type, std::span<const uint8_t> host);

}  // namespace bench
