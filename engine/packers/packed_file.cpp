// File reads and the hand-over to TraceAndMatch for the packed-file scans.
#include "engine/packers/packed_file.h"

#include <algorithm>

#include "platform/dos.h"

namespace engine::packers {

namespace dos = platform::dos;

bool SeekExactly(const ScanState& state, uint32_t offset) {
    uint32_t reached = 0;
    // Seek takes a signed 32-bit offset, so one above 0x7FFFFFFF would turn negative in the cast;
    // it is refused before the file is touched.
    return offset <= 0x7FFFFFFF &&
           !platform::Failed(
               dos::Seek(state.file, static_cast<int32_t>(offset), dos::kSeekSet, reached)) &&
           reached == offset;
}

void ReadFromFile(const ScanState& state, std::span<uint8_t> block) {
    constexpr size_t kLargestRead = 0xFFFF;
    // Each pass drops the bytes just read from the front of block, so 131,070 bytes take two full
    // reads of 65,535.
    while (!block.empty()) {
        std::span<uint8_t> piece = block.first(std::min(block.size(), kLargestRead));
        uint16_t count = 0;
        if (platform::Failed(dos::Read(state.file, piece, count)) || count == 0)
            break;
        block = block.subspan(count);
        // A short count is taken as the end of the file, which saves a further read.
        if (count < piece.size())
            break;
    }
    // By now block is just the unread tail, empty after a full read. ReadBlockAt allocates without
    // clearing, so stale memory would otherwise reach the decoders.
    std::fill(block.begin(), block.end(), uint8_t{0});  // what the file cannot fill
}

platform::heap::Block ReadBlockAt(const ScanState& state, uint32_t offset, size_t size) {
    platform::heap::Block block = platform::heap::AllocateUnfilled(size);
    if (!block)
        return block;
    if (SeekExactly(state, offset))
        ReadFromFile(state, block.span());
    else
        std::fill(block.data(), block.data() + block.size(), uint8_t{0});
    return block;
}

int ScanImage(ScanState& state, std::span<uint8_t> image, uint32_t entryOffset) {
    state.held = image;
    state.current = 0;
    state.inImage = true;
    state.imageEntryOffset = entryOffset;
    // Images may pass 32 KB; the tracer bounds its reads in an image by the image itself.
    state.validCount = static_cast<int16_t>(std::min<size_t>(image.size(), INT16_MAX));
    int result = TraceAndMatch(state);
    // The callers' image block is freed once they return, so held must stop referring to it here,
    // whatever the result.
    state.held = state.buffer;
    state.current = 0;
    state.inImage = false;
    return result;
}

}  // namespace engine::packers
