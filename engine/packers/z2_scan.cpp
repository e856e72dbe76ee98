// Z2-type COM files: the check on the first bytes, and the scan that unpacks
// the data from offset 37 into a cleared image and traces it.
#include <algorithm>
#include <array>

#include "engine/packers/decoders.h"
#include "engine/packers/packed_file.h"
#include "engine/packers/packers.h"

namespace engine {
namespace {
constexpr std::array<uint8_t, 9> kMove = {0xFD, 0xF3, 0xA5, 0xFC, 0x8B, 0xF7, 0xBF, 0x00, 0x01};
constexpr size_t kMoveOffset = 17;
constexpr uint32_t kDataOffset = 37;
}  // namespace

bool Z2Check(const ScanState& state) {
    return state.buffer[0] == 0xBF &&
           std::equal(kMove.begin(), kMove.end(), state.buffer.begin() + kMoveOffset);
}

int Z2Scan(ScanState& state) {
    if (!packers::SeekExactly(state, kDataOffset))
        return 0;
    platform::heap::Block data =
        platform::heap::AllocateUnfilled(size_t{packers::BufferWord(state, 15)} * 2);
    if (!data)
        return -1;
    packers::ReadFromFile(state, data.span());
    platform::heap::Block image = platform::heap::AllocateUnfilled(packers::BufferWord(state, 1));
    if (!image)
        return -1;
    packers::DecodeZ2(data.span(), image.span());
    data = {};
    return packers::ScanImage(state, image.span(), 0);
}

}  // namespace engine
