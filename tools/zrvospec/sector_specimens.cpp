// Boot sector, partition record and memory specimens. The sector code prints
// one line through the BIOS and halts; the memory specimens are plain bytes.
#include <algorithm>
#include <cstring>

#include "tools/zrvospec/layout.h"
#include "tools/zrvospec/specimens.h"

namespace tools::specimens {
namespace {

using detail::Bytes;

// Loaded at 0000:7C00. cli / xor ax,ax / mov ds,ax / mov ss,ax / mov sp,7C00h /
// sti / mov si,msg / next: lodsb / or al,al / jz halt / mov ah,0Eh /
// mov bx,7 / int 10h / jmp next / halt: hlt / jmp halt
Bytes SectorCode(std::string_view name, uint16_t codeOffset) {
    constexpr uint16_t kCodeSize = 31;
    const uint16_t message = static_cast<uint16_t>(0x7C00 + codeOffset + kCodeSize);
    Bytes code = {0xFA,
                  0x31,
                  0xC0,
                  0x8E,
                  0xD8,
                  0x8E,
                  0xD0,
                  0xBC,
                  0x00,
                  0x7C,
                  0xFB,
                  0xBE,
                  static_cast<uint8_t>(message),
                  static_cast<uint8_t>(message >> 8),
                  0xAC,
                  0x08,
                  0xC0,
                  0x74,
                  0x09,
                  0xB4,
                  0x0E,
                  0xBB,
                  0x07,
                  0x00,
                  0xCD,
                  0x10,
                  0xEB,
                  0xF2,
                  0xF4,
                  0xEB,
                  0xFD};
    const std::string text = detail::MessageText(name);
    code.insert(code.end(), text.begin(), text.end());
    code.push_back(0);
    return code;
}

void SetError(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

}  // namespace

bool WriteSectorSpecimen(std::string_view name, std::span<uint8_t, 512> sector,
                         std::string* error) {
    const SpecimenInfo* info = FindSpecimen(name);
    if (!info || (info->kind != SpecimenKind::kBoot && info->kind != SpecimenKind::kPartition)) {
        SetError(error, std::string(name) + " is not a boot or partition specimen");
        return false;
    }
    if (info->kind == SpecimenKind::kBoot) {
        // Code after the extended BIOS parameter block; the jump at 0 leads to it.
        constexpr uint16_t kCode = 0x3E;
        const Bytes code = SectorCode(name, kCode);
        std::fill(sector.begin() + kCode, sector.begin() + 0x1FE, 0);
        std::copy(code.begin(), code.end(), sector.begin() + kCode);
        sector[0] = 0xEB;
        sector[1] = kCode - 2;
        sector[2] = 0x90;
    } else {
        // Everything before the disk signature and the partition table.
        const Bytes code = SectorCode(name, 0);
        std::fill(sector.begin(), sector.begin() + 0x1B8, 0);
        std::copy(code.begin(), code.end(), sector.begin());
    }
    sector[0x1FE] = 0x55;
    sector[0x1FF] = 0xAA;
    return true;
}

std::optional<MemoryPattern> MemorySpecimen(std::string_view name) {
    const SpecimenInfo* info = FindSpecimen(name);
    if (!info || !info->inMemory)
        return std::nullopt;
    // The memory offsets of the two memory-flagged records of the shipped set.
    const uint16_t offset = info->kind == SpecimenKind::kBoot ? 3 : 5;
    return MemoryPattern{detail::SignatureOf(name), offset};
}

bool PlaceMemorySpecimen(std::string_view name, std::span<uint8_t> memory, uint32_t paragraph,
                         std::string* error) {
    const auto pattern = MemorySpecimen(name);
    if (!pattern) {
        SetError(error, std::string(name) + " is not a memory specimen");
        return false;
    }
    if (paragraph % 16 != 0) {
        SetError(error, "the memory address must be a multiple of 16");
        return false;
    }
    const size_t at = size_t{paragraph} + pattern->memoryOffset;
    if (at + pattern->bytes.size() > memory.size()) {
        SetError(error, "the memory specimen does not fit below the end of memory");
        return false;
    }
    std::copy(pattern->bytes.begin(), pattern->bytes.end(), memory.begin() + at);
    return true;
}

}  // namespace tools::specimens
