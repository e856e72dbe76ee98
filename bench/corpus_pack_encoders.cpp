// The corpus's packed files, from our own packer encoders.
#include "bench/corpus_pack.h"
#include "tools/packers/encoders.h"

namespace bench {

// Runs the encoder that matches kind and turns its empty result into nullopt, the one failure sign
// callers test.
std::optional<std::vector<uint8_t>> PackProgram(PackedKind kind, std::span<const uint8_t> program) {
    namespace p = tools::packers;
    std::vector<uint8_t> packed;
    switch (kind) {
        case PackedKind::PkliteCom:
            packed = p::PackPkliteCom(program);
            break;
        case PackedKind::PkliteExe:
            packed = p::PackPkliteExe(program);
            break;
        case PackedKind::Lzexe:
            packed = p::PackLzexe(program);
            break;
        case PackedKind::Z1:
            packed = p::PackZ1(program);
            break;
        case PackedKind::Z2:
            packed = p::PackZ2(program);
            break;
    }
    // Also catches a kind outside the switch, since packed then stays empty. BuildTree answers
    // nullopt by keeping the file unpacked.
    if (packed.empty())
        return std::nullopt;
    return packed;
}

bool PackersAvailable() {
    // Promises only that encoders exist; PackProgram can still fail for a single program.
    return true;
}

}  // namespace bench
