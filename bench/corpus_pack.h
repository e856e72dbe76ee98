// Packing a generated program with one of the four packers, for the benchmark
// corpus. Backed by the packer encoders when they are part of the build.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bench {

// The packed kinds the corpus holds: PKLITE on a COM and on an EXE program,
// LZEXE (EXE), Z1 and Z2 (COM).
enum class PackedKind { PkliteCom, PkliteExe, Lzexe, Z1, Z2 };
inline constexpr PackedKind kPackedKinds[] = {PackedKind::PkliteCom, PackedKind::PkliteExe,
                                              PackedKind::Lzexe, PackedKind::Z1, PackedKind::Z2};
inline bool PacksExe(PackedKind kind) {
    return kind == PackedKind::PkliteExe || kind == PackedKind::Lzexe;
}

// program: a plain COM image (for the COM kinds) or a whole EXE file (for the EXE
// kinds). nullopt when no encoder is built in or the program cannot be packed.
std::optional<std::vector<uint8_t>> PackProgram(PackedKind kind, std::span<const uint8_t> program);
bool PackersAvailable();

}  // namespace bench
