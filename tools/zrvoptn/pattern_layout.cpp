// Section kinds, stored complementing and table rules of the pattern file.
#include "tools/zrvoptn/pattern_layout.h"

#include <cstdio>

namespace zrvoptn {
namespace {

// Looks up section kinds, flips the complemented text of records, and checks the rules a whole
// table must keep. The compiler and the dump share these functions: ToggleStoredBytes serves both
// directions, since flipping twice restores a byte (0x41, 0xBE, 0x41), and FindTableFault decides
// both what the compiler refuses and what the dump marks as unchecked.
void Complement(std::span<uint8_t> record, size_t from, size_t to) {
    for (size_t i = from; i <= to && i < record.size(); ++i)
        record[i] ^= 0xFF;
}

std::string Hex2(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v & 0xFF);
    return text;
}

}  // namespace

const SectionKind* KindByName(std::string_view name) {
    for (const SectionKind& kind : kSectionKinds)
        if (kind.name == name)
            return &kind;
    return nullptr;
}

const SectionKind* KindByTag(uint16_t tag) {
    for (const SectionKind& kind : kSectionKinds)
        if (kind.tag == tag)
            return &kind;
    return nullptr;
}

// Ranges are inclusive. The byte after each 15-byte name stays as it is, so its terminating zero
// is stored as zero, while the zero padding inside a range is stored as 0xFF.
void ToggleStoredBytes(RecordShape shape, std::span<uint8_t> record) {
    switch (shape) {
        case RecordShape::Signature:
            Complement(record, 0, 14);
            Complement(record, 27, 41);
            break;
        case RecordShape::VirusName:
            Complement(record, 2, 16);
            break;
        case RecordShape::FourText:
            for (size_t field : {2, 18, 34, 50})
                Complement(record, field, field + 14);
            break;
        case RecordShape::ComRepair:
        case RecordShape::ExeRepair:
            break;
    }
}

// Reports the first fault, or nothing. Index 0 means the section as a whole; the other faults name
// the later record of the pair.
std::optional<TableFault> FindTableFault(const SectionKind& kind,
                                         std::span<const uint8_t> plainRecords, size_t count) {
    const uint32_t bytes = static_cast<uint32_t>(count) * kind.recordSize;
    if (bytes >= kSectionLimit)
        return TableFault{0, "the section's " + std::to_string(count) + " records take " +
                                 std::to_string(bytes) +
                                 " bytes; a section must stay below 65536 bytes"};
    if (kind.tag != 0xA81A || count == 0)
        return std::nullopt;
    // The first record brings the first key. Keys must ascend, so a larger key is a new one and
    // counting the steps counts the different keys.
    size_t keys = 1;
    for (size_t i = 1; i < count; ++i) {
        const uint8_t* before = plainRecords.data() + (i - 1) * kind.recordSize;
        const uint8_t* record = plainRecords.data() + i * kind.recordSize;
        const uint8_t key = record[18], hops = record[19];
        if (key < before[18])
            return TableFault{i,
                              "file signature records must be grouped by ascending key byte: "
                              "key byte " +
                                  Hex2(key) + " follows " + Hex2(before[18])};
        // Hop counts are compared within one key and may repeat: key 0x10 with hops 1, 1, 3
        // passes, and the next key may start at 0 again.
        if (key == before[18] && hops < before[19])
            return TableFault{i, "file signature records of key byte " + Hex2(key) +
                                     " must be sorted by ascending hop count: hop count " +
                                     std::to_string(hops) + " follows " +
                                     std::to_string(before[19])};
        // One byte has 256 values, so this is reached when the table uses them all.
        if (key > before[18] && ++keys > kMaxKeyBytes)
            return TableFault{i,
                              "more than 255 different key bytes in the file signature "
                              "table (key byte " +
                                  Hex2(key) + " is the 256th)"};
    }
    return std::nullopt;
}

}  // namespace zrvoptn
