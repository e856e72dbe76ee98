// The pattern tables in memory: seven table slots filled by ReadPatternFile,
// the key index of the file signature table and the two memory lists. The
// engine owns them; the matchers and the cleaner read them in place.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/heap.h"

namespace engine {

// Slots, in the order of the section table (tags 0xA81A .. 0xAE1A).
enum TableSlot : uint8_t {
    kFileSignatures = 0,    // 0xA81A, 42-byte records, selection bit 0x02
    kBootSignatures = 1,    // 0xA91A, 42, 0x01
    kVirusNames = 2,        // 0xAA1A, 18, 0x08
    kBuiltinDetection = 3,  // 0xAB1A, 42, 0x04
    kFourText = 4,          // 0xAC1A, 73, 0x10
    kComRepair = 5,         // 0xAD1A, 10, 0x20
    kExeRepair = 6,         // 0xAE1A, 12, 0x40
    kTableSlots = 7,
};

struct SectionType {
    uint16_t tag;
    uint16_t recordSize;
    uint8_t selectionBit;
};
inline constexpr std::array<SectionType, kTableSlots> kSectionTypes = {{
    {0xA81A, 42, 0x02},
    {0xA91A, 42, 0x01},
    {0xAA1A, 18, 0x08},
    {0xAB1A, 42, 0x04},
    {0xAC1A, 73, 0x10},
    {0xAD1A, 10, 0x20},
    {0xAE1A, 12, 0x40},
}};
inline constexpr uint16_t kSectionMark = 0x1ABD;
inline constexpr size_t kSectionHeaderSize = 12;

// Field offsets of a 42-byte signature record (file, boot and built-in tables).
namespace sig {
inline constexpr size_t kName = 0;        // 16 bytes, zero-terminated
inline constexpr size_t kNameSpare = 16;  // boot table: 0 after the "*" extension
inline constexpr size_t kFlags = 17;      // 0x08 switched off; 0x07 memory bits
inline constexpr size_t kKeyByte = 18;
inline constexpr size_t kHopCount = 19;
inline constexpr size_t kVirusNumber = 20;   // 16 bits
inline constexpr size_t kOffset = 22;        // 16 bits
inline constexpr size_t kMemoryOffset = 24;  // 16 bits
inline constexpr size_t kLength = 26;
inline constexpr size_t kSignature = 27;  // 15 bytes; byte 27 stays complemented in memory
inline constexpr uint8_t kSwitchedOff = 0x08;
inline constexpr uint8_t kMemoryBits = 0x07;
}  // namespace sig

// Virus name record (18 bytes): number at 0, 16-byte name at 2.
namespace vname {
inline constexpr size_t kNumber = 0;
inline constexpr size_t kName = 2;
}  // namespace vname

struct PatternTable {
    uint16_t count = 0;
    uint16_t recordSize = 0;
    platform::heap::Block records;  // count * recordSize bytes, file order, unscrambled
    bool Empty() const { return count == 0; }
    const uint8_t* Record(size_t i) const { return records.data() + i * recordSize; }
};

struct KeyIndexEntry {
    uint8_t keyByte = 0;
    uint16_t first = 0;
    uint16_t last = 0;
};

struct PatternTables {
    std::array<PatternTable, kTableSlots> slots;
    // Key index of the file signature table, ascending key byte. The format allows
    // 255 groups; the count is wider so that a table using all 256 key bytes does
    // not wrap to an empty index.
    platform::heap::Block keyIndexBlock;
    uint16_t keyIndexCount = 0;
    // Memory lists: record indices with any memory bit set, in descending record order.
    platform::heap::Block bootMemoryListBlock;  // count word then indices
    platform::heap::Block fileMemoryListBlock;
    uint32_t installedTotal = 0;

    std::span<const KeyIndexEntry> KeyIndex() const {
        return {reinterpret_cast<const KeyIndexEntry*>(keyIndexBlock.data()), keyIndexCount};
    }
    std::span<const uint16_t> BootMemoryList() const { return MemoryList(bootMemoryListBlock); }
    std::span<const uint16_t> FileMemoryList() const { return MemoryList(fileMemoryListBlock); }

  private:
    static std::span<const uint16_t> MemoryList(const platform::heap::Block& b) {
        if (!b)
            return {};
        auto* words = reinterpret_cast<const uint16_t*>(b.data());
        return {words + 1, words[0]};
    }
};

// The engine's one set of tables. The loader fills it; tests of the matchers may
// install tables of their own through MutableTables().
const PatternTables& Tables();
PatternTables& MutableTables();

}  // namespace engine
