// Our own encoders for the four compressed-executable kinds the engine
// unpacks: each wraps a program in a file that the engine's check for that
// kind recognises and whose stream its decoder turns back into the program.
// The files carry no working unpacker: their entry code just ends the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tools::packers {

enum class Packer { kPklite, kLzexe, kZ1, kZ2 };

// Largest program each layout holds (image bytes, from its 16-bit size fields).
inline constexpr size_t kPkliteImageLimit = 0xFFF0;  // 4095 paragraphs
inline constexpr size_t kZ1ImageLimit = 0xFFFF + 51;
inline constexpr size_t kZ2ImageLimit = 0xFFFF;

// Each returns the whole packed file, or an empty vector when the program does
// not fit the kind's layout (too large, or an EXE input that is not an EXE).
std::vector<uint8_t> PackPkliteCom(std::span<const uint8_t> comProgram);
std::vector<uint8_t> PackPkliteExe(std::span<const uint8_t> exeFile);
std::vector<uint8_t> PackLzexe(std::span<const uint8_t> exeFile);
std::vector<uint8_t> PackZ1(std::span<const uint8_t> comProgram);
std::vector<uint8_t> PackZ2(std::span<const uint8_t> comProgram);

// "pklite", "lzexe", "z1", "z2" (any case).
std::optional<Packer> ParsePacker(std::string_view name);

// Packs a file of either type: PKLITE picks its COM or EXE form by the "MZ"/"ZM"
// mark; LZEXE takes EXE-type files only, Z1 and Z2 COM-type files only.
std::vector<uint8_t> Pack(Packer packer, std::span<const uint8_t> file);

}  // namespace tools::packers
