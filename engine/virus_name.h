// The caller's 17-byte virus name buffer and the packer kinds ScanFile reports.
#pragma once

#include <array>
#include <cstdint>

namespace engine {

using VirusName = std::array<char, 17>;

enum PackerKind : uint8_t { kPlain = 0, kPklite = 1, kLzexe = 2, kZ1 = 3, kZ2 = 4 };

}  // namespace engine
