// PKLITE files: the check on the first 1024 bytes ScanFile holds, and the
// scan that unpacks the program (COM-type or EXE-type) and traces it.
#include <algorithm>
#include <array>

#include "engine/packers/decoders.h"
#include "engine/packers/packed_file.h"
#include "engine/packers/packers.h"

namespace engine {
namespace {

constexpr std::array<uint8_t, 6> kMark = {'P', 'K', 'L', 'I', 'T', 'E'};
constexpr size_t kComMarkOffset = 46;
constexpr size_t kExeMarkOffset = 30;
constexpr uint32_t kComDataOffset = 0x1C0;
constexpr uint32_t kExeDataOffset = 0x1D0;
constexpr size_t kExeTagOffset = 28;  // from the entry: the byte the EXE form must carry
constexpr uint8_t kExeTag = 0x19;

bool MarkAt(const ScanState& state, size_t offset) {
    return std::equal(kMark.begin(), kMark.end(), state.buffer.begin() + offset);
}

}  // namespace

bool PkliteCheck(const ScanState& state) {
    if (!state.exeType)
        return MarkAt(state, kComMarkOffset);
    // The entry code's bytes are read from the buffer: an entry whose first 29
    // bytes are not among the 1024 held makes this a plain file.
    return MarkAt(state, kExeMarkOffset) && packers::BufferWord(state, 0x14) == 0x0100 &&
           packers::BufferWord(state, 0x16) == 0xFFF0 &&
           state.position + kExeTagOffset < kScanBufferSize;
}

int PkliteScan(ScanState& state) {
    const bool exe = state.exeType != 0;
    const size_t entry = exe ? state.position : 0;
    if (exe && state.buffer[entry + kExeTagOffset] != kExeTag)
        return 0;
    uint16_t paragraphs = packers::BufferWord(state, entry + 1);
    auto imageSize = static_cast<uint16_t>((paragraphs >= 0x1000 ? 0xFFFF : paragraphs) * 16);
    uint32_t dataOffset = exe ? static_cast<uint32_t>(entry) + kExeDataOffset : kComDataOffset;
    size_t dataSize = exe ? size_t{packers::BufferWord(state, entry + 4)} * 16
                          : size_t{packers::BufferWord(state, 4)} + 2;

    platform::heap::Block data = packers::ReadBlockAt(state, dataOffset, dataSize);
    if (!data)
        return -1;
    platform::heap::Block image = platform::heap::AllocateUnfilled(imageSize);
    if (!image)
        return -1;
    uint32_t entryOffset = 0;
    packers::DecodePklite(data.span(), image.span(), exe, entryOffset);
    data = {};
    return packers::ScanImage(state, image.span(), entryOffset);
}

}  // namespace engine
