// The memory walk of CheckMemory. The chain is followed as DOS links it; a chain
// that would wrap past FFFF:0 (a damaged dump) ends the walk instead of circling.
#include "scan-common/memory_walk.h"

#include <algorithm>

#include "engine/engine.h"
#include "platform/bios.h"
#include "platform/memory.h"

namespace scan_common {

using platform::FarPointer;

namespace {

constexpr uint32_t kWindow = 0x10000;  // what one ScanMemory region may span from offset 0

// Works in linear byte addresses from 0 up to the first block. Each start is a multiple of 16, so
// start >> 4 is its exact segment: with the first block at 1800h the windows are 0 to FFFFh, then
// segment 0FFFh for 8010h bytes.
uint16_t ScanLowMemory(uint16_t firstBlock, engine::VirusName& name) {
    const uint32_t end = uint32_t{firstBlock} * 16;
    uint32_t start = 0;
    while (start < end) {
        const uint32_t length = std::min(kWindow, end - start);
        if (uint16_t found = engine::ScanMemory(static_cast<uint16_t>(start >> 4), 0, length, name))
            return found;
        // Without a find, this is what ends the loop: stepping on would set start to end - 16, and
        // the 16-byte window there would repeat forever.
        if (start + length >= end)
            break;
        start += length - 16;  // overlap, as the engine's own chunks do
    }
    return 0;
}

uint16_t ScanMemoryBlocks(uint16_t first, const MemoryProgress& progress, engine::VirusName& name) {
    uint16_t segment = first;
    for (;;) {
        progress(segment / 64u);
        const uint16_t size = platform::memory::ReadWord({segment, 3});
        if (size > 32) {
            if (uint16_t found =
                    engine::ScanMemory(static_cast<uint16_t>(segment + 1), 0, size, name))
                return found;
        }
        // The header takes one paragraph itself, so a block at 1000h with 20h paragraphs is
        // followed by one at 1021h. The 32-bit sum lets a wrap show as a value above FFFFh, and
        // even a size of 0 moves the walk forward.
        const uint32_t next = uint32_t{segment} + size + 1;
        if (next > 0xFFFF)
            return 0;
        segment = static_cast<uint16_t>(next);
        if (platform::memory::ReadByte({segment, 0}) == 'Z')
            return 0;
    }
}

uint16_t ScanTopOfMemory(const MemoryProgress& progress, engine::VirusName& name) {
    uint32_t sizeKb = platform::bios::MemorySizeKb();
    // A reported 639 KB becomes 640, so the windows run from 560 KB (segment 8C00h) up to A000h.
    // Below 80 KB the start is held at 0, which keeps the unsigned subtraction from wrapping.
    if (sizeKb % 64 != 0)
        sizeKb += 1;
    const uint32_t startKb = sizeKb >= 80 ? sizeKb - 80 : 0;
    const uint32_t end = std::min<uint32_t>(sizeKb * 64, 0x10000);
    progress(startKb);
    for (uint32_t s = startKb * 64; s < end; s += 64) {
        progress(s / 64 + 1);
        if (uint16_t found = engine::ScanMemory(static_cast<uint16_t>(s), 0, 1024, name))
            return found;
    }
    return 0;
}

}  // namespace

uint16_t FirstMemoryBlock() {
    const FarPointer lists = platform::memory::ListOfLists();
    return platform::memory::ReadWord({lists.segment, static_cast<uint16_t>(lists.offset - 2)});
}

uint16_t WalkMemory(const MemoryProgress& progress, engine::VirusName& name) {
    const uint16_t first = FirstMemoryBlock();
    if (uint16_t found = ScanLowMemory(first, name))
        return found;
    if (uint16_t found = ScanMemoryBlocks(first, progress, name))
        return found;
    return ScanTopOfMemory(progress, name);
}

}  // namespace scan_common
