// Z1-type COM files: the check on the first bytes, and the scan that undoes
// the chained XOR over the data from offset 38, run-length decodes it and
// traces the image.
#include <algorithm>
#include <array>

#include "engine/packers/decoders.h"
#include "engine/packers/packed_file.h"
#include "engine/packers/packers.h"

namespace engine {
namespace {
constexpr std::array<uint8_t, 9> kLoop = {0xFC, 0xAD, 0x33, 0xC2, 0xAB, 0x8B, 0xD0, 0xE2, 0xF8};
constexpr size_t kLoopOffset = 29;
constexpr uint32_t kDataOffset = 38;
constexpr size_t kImageBase = 51;
}  // namespace

bool Z1Check(const ScanState& state) {
    return state.buffer[0] == 0xEB &&
           std::equal(kLoop.begin(), kLoop.end(), state.buffer.begin() + kLoopOffset);
}

int Z1Scan(ScanState& state) {
    if (!packers::SeekExactly(state, kDataOffset))
        return 0;
    platform::heap::Block data =
        platform::heap::AllocateUnfilled(size_t{packers::BufferWord(state, 8)} * 2);
    if (!data)
        return -1;
    packers::ReadFromFile(state, data.span());
    packers::UndoChainedXor(data.span(), packers::BufferWord(state, 2));
    platform::heap::Block image =
        platform::heap::AllocateUnfilled(size_t{packers::BufferWord(state, 10)} + kImageBase);
    if (!image)
        return -1;
    packers::DecodeZ1(data.span(), packers::BufferWord(state, 6), image.span());
    data = {};
    return packers::ScanImage(state, image.span(), 0);
}

}  // namespace engine
