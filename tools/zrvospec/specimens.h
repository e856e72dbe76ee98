// The specimen builder: harmless files, sectors and memory contents that carry
// the byte layout an infection by one of the shipped pattern set's specimen
// viruses would leave, so that every detection and repair path can be shown on
// real bytes. No specimen holds code that copies itself, stays resident or
// changes anything: the code that can run prints one line and ends the
// program; everything else is data that never runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tools::specimens {

enum class SpecimenKind {
    kFile,       // a COM or EXE file matched by a file signature record
    kBuiltin,    // a COM or EXE file found by one of the built-in detections
    kBoot,       // a boot sector
    kPartition,  // a partition record (MBR)
};

struct SpecimenInfo {
    std::string_view name;  // what `zrvospec make` takes
    SpecimenKind kind;
    uint16_t number;            // what the scan reports; 0 when the record is switched off
    std::string_view reported;  // the name the scan reports ("" when switched off)
    bool exeType;               // file specimens: the file is EXE-type
    bool repairable;            // a repair record (or the dedicated routine) restores the host
    bool inMemory;              // the record is flagged for the memory scan
    std::string_view summary;   // one line for `zrvospec list`
};

std::span<const SpecimenInfo> Specimens();
std::vector<std::string> SpecimenNames();
const SpecimenInfo* FindSpecimen(std::string_view name);

// The tiny hosts used when no host is given: a COM program of 1024 bytes and an
// EXE program of 1024 bytes with one relocation entry; both print a line and end.
std::vector<uint8_t> BuiltinComHost();
std::vector<uint8_t> BuiltinExeHost();

// What a host must be like for a file specimen: at least `minimum` bytes; with
// `alignment` 16 the specimen pads the host to a whole paragraph first (the
// virus needs its body there), and repairing gives back the padded host.
struct HostNeeds {
    size_t minimum = 16;
    size_t alignment = 1;
};
HostNeeds HostNeedsOf(std::string_view name);

// A file specimen (kinds kFile and kBuiltin) around the given host, or the
// built-in host of the specimen's type. Empty on failure, with the reason in
// *error: unknown name, a sector specimen, a host of the wrong type or size.
std::vector<uint8_t> MakeSpecimen(std::string_view name,
                                  std::optional<std::span<const uint8_t>> host = std::nullopt,
                                  std::string* error = nullptr);

// Turns a boot sector (kBoot) or partition record (kPartition) into the
// specimen: the code area is replaced, while the BIOS parameter block or the
// partition table and the 55 AA mark stay, so the disk still mounts.
bool WriteSectorSpecimen(std::string_view name, std::span<uint8_t, 512> sector,
                         std::string* error = nullptr);

// The bytes the memory scan finds for a memory-flagged specimen, and the
// offset from a paragraph boundary at which they must lie.
struct MemoryPattern {
    std::vector<uint8_t> bytes;
    uint16_t memoryOffset = 0;
};
std::optional<MemoryPattern> MemorySpecimen(std::string_view name);

// Places a memory specimen into a memory image at the paragraph whose linear
// address is `paragraph` (a multiple of 16). False when it does not fit.
bool PlaceMemorySpecimen(std::string_view name, std::span<uint8_t> memory, uint32_t paragraph,
                         std::string* error = nullptr);

}  // namespace tools::specimens
