// The boot sector matcher and the memory matcher. Both only compare: the
// front ends read the sectors and choose the memory regions.
#include "engine/boot_memory.h"

#include <algorithm>
#include <cstring>

#include "engine/pattern_tables.h"
#include "platform/little_endian.h"
#include "platform/memory.h"

namespace engine {
namespace {

namespace memory = platform::memory;

constexpr size_t kSectorSize = 512;
constexpr size_t kLongestSignature = 15;

bool SwitchedOff(const uint8_t* record) {
    return (record[sig::kFlags] & sig::kSwitchedOff) != 0;
}

// The first signature byte is held complemented in the record.
bool SignatureMatches(const uint8_t* record, const uint8_t* at, size_t compared) {
    if (compared == 0 || at[0] != static_cast<uint8_t>(~record[sig::kSignature]))
        return false;
    return std::memcmp(at + 1, record + sig::kSignature + 1, compared - 1) == 0;
}

void CopyName(const uint8_t* record, VirusName& name) {
    std::memcpy(name.data(), record + sig::kName, 16);
    name[16] = 0;
}

// A chunk of a memory region: its linear start, its length, and how many bytes
// of the region lie from its start on (compared bytes never reach beyond them).
struct Chunk {
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t regionLeft = 0;
};

// Searches one chunk with the records that a table's memory list names, in
// increasing record order.
uint16_t SearchChunk(const Chunk& chunk, const PatternTable& table, std::span<const uint16_t> list,
                     VirusName& name) {
    std::span<const uint8_t> space = memory::View();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it >= table.count)
            continue;
        const uint8_t* record = table.Record(*it);
        if (SwitchedOff(record))
            continue;
        const uint32_t signatureLength = record[sig::kLength];
        if (signatureLength == 0 || signatureLength > kLongestSignature ||
            signatureLength >= chunk.length)
            continue;
        uint8_t window[kLongestSignature];
        for (uint32_t step = 0; step < chunk.length - signatureLength; step += 16) {
            const uint32_t at = platform::le::Get16(record + sig::kMemoryOffset) + step;
            if (at + signatureLength > chunk.regionLeft)
                break;
            // The address space wraps at 1 MiB as the 8086 does.
            const uint32_t linear = (chunk.start + at) % memory::kAddressSpace;
            const uint8_t* bytes = space.data() + linear;
            if (linear + signatureLength > memory::kAddressSpace) {
                for (uint32_t i = 0; i < signatureLength; ++i)
                    window[i] = space[(linear + i) % memory::kAddressSpace];
                bytes = window;
            }
            if (SignatureMatches(record, bytes, signatureLength)) {
                CopyName(record, name);
                return platform::le::Get16(record + sig::kVirusNumber);
            }
        }
    }
    return 0;
}

}  // namespace

uint16_t ScanBootSector(std::span<const uint8_t, 512> sector, VirusName& name) {
    const PatternTable& table = Tables().slots[kBootSignatures];
    for (size_t i = 0; i < table.count; ++i) {
        const uint8_t* record = table.Record(i);
        if (SwitchedOff(record))
            continue;
        const size_t offset = platform::le::Get16(record + sig::kOffset);
        const size_t length = record[sig::kLength];
        if (length < 2 || length > kLongestSignature || offset + length > kSectorSize)
            continue;
        // The boot scan compares one byte fewer than the signature holds.
        if (!SignatureMatches(record, sector.data() + offset, length - 1))
            continue;
        CopyName(record, name);
        size_t nameLength = strnlen(name.data(), 16);
        if (nameLength > 0)
            name[nameLength - 1] = 0;
        return platform::le::Get16(record + sig::kVirusNumber);
    }
    return 0;
}

uint16_t ScanMemory(uint16_t segment, uint16_t offset, uint32_t length, VirusName& name) {
    const PatternTables& tables = Tables();
    const uint32_t regionStart = (uint32_t{segment} << 4) + offset;
    uint32_t done = 0;
    while (done < length) {
        uint32_t chunk = std::min<uint32_t>(kMemoryChunk, length - done);
        if (done > kChunkOverlap) {
            chunk += kChunkOverlap;
            done -= kChunkOverlap;
        }
        // Addresses advance in the offset part only; a chunk at 0000:0000 is never searched.
        const bool atZero = segment == 0 && offset + done == 0;
        if (!atZero) {
            const Chunk part{regionStart + done, chunk, length - done};
            uint16_t found =
                SearchChunk(part, tables.slots[kBootSignatures], tables.BootMemoryList(), name);
            if (!found)
                found =
                    SearchChunk(part, tables.slots[kFileSignatures], tables.FileMemoryList(), name);
            if (found)
                return found;
        }
        done += chunk;
    }
    return 0;
}

}  // namespace engine
