// LZEXE files: the check on the entry bytes, and the scan that takes the
// sizes and the program's entry from the 12-byte block 18 bytes before the
// entry, unpacks the data that ends there, and traces the image.
#include <algorithm>
#include <array>

#include "engine/packers/decoders.h"
#include "engine/packers/packed_file.h"
#include "engine/packers/packers.h"
#include "platform/little_endian.h"

namespace engine {
namespace {

constexpr std::array<uint8_t, 10> kEntryCode = {0x31, 0xED, 0xFD, 0xAC, 0x01,
                                                0xC5, 0xAA, 0xE2, 0xFA, 0x8B};
constexpr size_t kEntryCodeOffset = 22;
constexpr uint32_t kBlockBack = 18;  // the block starts this far before the entry
constexpr size_t kBlockSize = 12;

}  // namespace

bool LzexeCheck(const ScanState& state) {
    // The bytes must be the file's own, not left in the buffer by the first read.
    return state.validCount >= static_cast<int>(kEntryCodeOffset + kEntryCode.size()) &&
           state.buffer[0] == 0x06 &&
           std::equal(kEntryCode.begin(), kEntryCode.end(),
                      state.buffer.begin() + kEntryCodeOffset);
}

int LzexeScan(ScanState& state) {
    const uint32_t entry = state.position;
    // A block or data that would begin before the file's first byte cannot
    // belong to a packed program: such files count as clean.
    if (entry < kBlockBack)
        return 0;
    const uint32_t blockOffset = entry - kBlockBack;
    std::array<uint8_t, kBlockSize> block{};
    if (packers::SeekExactly(state, blockOffset))
        packers::ReadFromFile(state, block);
    const uint16_t ip = platform::le::Get16(block, 0), cs = platform::le::Get16(block, 2);
    const size_t dataSize = size_t{platform::le::Get16(block, 8)} * 16;
    const size_t imageSize = dataSize + size_t{platform::le::Get16(block, 10)} * 16;
    const uint32_t entryOffset = uint32_t{cs} * 16 + ip;
    if (imageSize < entryOffset || dataSize > blockOffset)
        return 0;
    state.position = blockOffset - static_cast<uint32_t>(dataSize);

    platform::heap::Block data = packers::ReadBlockAt(state, state.position, dataSize);
    if (!data)
        return -1;
    platform::heap::Block image = platform::heap::AllocateUnfilled(imageSize);
    if (!image)
        return -1;
    packers::DecodeLzexe(data.span(), image.span());
    data = {};
    return packers::ScanImage(state, image.span(), entryOffset);
}

}  // namespace engine
