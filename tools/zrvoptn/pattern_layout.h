// What the compiler, the dump and the check share about the file layout: the
// section kinds with their source names, the stored complementing, and the
// table rules that a pattern source must keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/little_endian.h"

namespace zrvoptn {

enum class RecordShape { Signature, VirusName, FourText, ComRepair, ExeRepair };

struct SectionKind {
    std::string_view name;  // the source's type = "..."
    uint16_t tag;
    uint16_t recordSize;
    uint8_t selectionBit;
    RecordShape shape;
};

inline constexpr SectionKind kSectionKinds[] = {
    {"file_signatures", 0xA81A, 42, 0x02, RecordShape::Signature},
    {"boot_signatures", 0xA91A, 42, 0x01, RecordShape::Signature},
    {"virus_names", 0xAA1A, 18, 0x08, RecordShape::VirusName},
    {"builtin_detection", 0xAB1A, 42, 0x04, RecordShape::Signature},
    {"four_text", 0xAC1A, 73, 0x10, RecordShape::FourText},
    {"com_repair", 0xAD1A, 10, 0x20, RecordShape::ComRepair},
    {"exe_repair", 0xAE1A, 12, 0x40, RecordShape::ExeRepair},
};

inline constexpr uint16_t kMark = 0x1ABD;
inline constexpr size_t kHeaderSize = 12;
inline constexpr uint32_t kSectionLimit = 65536;  // record bytes of a section stay below
inline constexpr size_t kMaxKeyBytes = 255;

const SectionKind* KindByName(std::string_view name);
const SectionKind* KindByTag(uint16_t tag);

// Complements the bytes that the file stores complemented (its own inverse).
void ToggleStoredBytes(RecordShape shape, std::span<uint8_t> record);

// A broken table rule: the index of the record where it shows, and why.
struct TableFault {
    size_t record = 0;
    std::string reason;
};
// The rules on a whole section of plain records: below 64 KB, and for the file
// signature table sorted by key byte then hop count with at most 255 key bytes.
std::optional<TableFault> FindTableFault(const SectionKind& kind,
                                         std::span<const uint8_t> plainRecords, size_t count);

using platform::le::Get16;
using platform::le::Put16;

}  // namespace zrvoptn
