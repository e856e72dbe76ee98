// Images and folders as machines: a floppy image by its size as A:, a hard-disk
// image by its partition table (each FAT partition a drive from C: on, as DOS
// letters them), a host folder as C:. Every drive is read-only.
#include "zrvobatch/input_plan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/drives/disk_image.h"

namespace zrvobatch {

namespace {

constexpr size_t kSector = 512;

bool IsFatType(uint8_t type) {
    return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E;
}

std::string Hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", value);
    return text;
}

// The first sector of a file; false when the file is shorter than one sector.
bool ReadFirstSector(const std::filesystem::path& path, std::array<uint8_t, kSector>& sector) {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(sector.data()), kSector);
    return in.gcount() == static_cast<std::streamsize>(kSector);
}

bool LooksLikeBootSector(const std::array<uint8_t, kSector>& sector) {
    const unsigned bytesPerSector = sector[11] | sector[12] << 8;
    return (sector[0] == 0xEB || sector[0] == 0xE9) &&
           (bytesPerSector == 512 || bytesPerSector == 1024 || bytesPerSector == 2048 ||
            bytesPerSector == 4096);
}

// The volume's size by its boot sector, in bytes; 0 when the sector does not say.
uint64_t VolumeBytes(const std::array<uint8_t, kSector>& sector) {
    const uint64_t bytesPerSector = sector[11] | sector[12] << 8;
    uint64_t sectors = sector[19] | sector[20] << 8;
    if (sectors == 0)
        sectors = sector[32] | sector[33] << 8 | sector[34] << 16 |
                  static_cast<uint64_t>(sector[35]) << 24;
    return bytesPerSector * sectors;
}

platform::DriveConfig ImageDrive(const std::filesystem::path& image, int partition) {
    platform::DriveConfig drive;
    drive.kind = platform::DriveConfig::Kind::Image;
    drive.path = image;
    drive.partition = partition;
    drive.readOnly = true;
    return drive;
}

std::string Where(const std::string& member, const std::string& text) {
    return member.empty() ? text : member + ": " + text;
}

}  // namespace

InputKind ClassifyInput(const std::filesystem::path& path, std::string& fault) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        fault = "no such file or folder";
        return InputKind::Missing;
    }
    if (std::filesystem::is_directory(status))
        return InputKind::Folder;
    if (!std::filesystem::is_regular_file(status)) {
        fault = "not a file or folder";
        return InputKind::Unknown;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fault = "cannot be read";
        return InputKind::Unknown;
    }
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06"))
        return InputKind::Zip;
    if (head.find('\0') == std::string::npos) {
        std::string lower = head;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (lower.find("[autoexec]") != std::string::npos)
            return InputKind::DosboxConfig;
    }
    return InputKind::Image;
}

void PlanImage(const std::filesystem::path& image, const std::string& member, InputPlan& plan) {
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(image, error);
    if (error) {
        plan.problems.push_back(Where(member, "cannot be read: " + error.message()));
        return;
    }
    std::array<uint8_t, kSector> sector{};
    const bool haveSector = ReadFirstSector(image, sector);
    if (platform::FloppyGeometry(size)) {
        if (plan.kind.empty())
            plan.kind = "floppy image";
        MachinePlan machine;
        machine.member = member;
        machine.drives[0] = ImageDrive(image, 0);
        machine.runs.push_back({'A', true});
        plan.machines.push_back(std::move(machine));
        return;
    }
    const auto table = haveSector ? platform::ReadPartitionTable(sector) : std::nullopt;
    const bool partitioned = table && !LooksLikeBootSector(sector) &&
                             std::any_of(table->begin(), table->end(),
                                         [](const platform::Partition& p) { return p.type != 0; });
    if (!partitioned) {
        if (haveSector && LooksLikeBootSector(sector) && VolumeBytes(sector) > size)
            plan.problems.push_back(
                Where(member, "truncated: the volume needs " + std::to_string(VolumeBytes(sector)) +
                                  " bytes, the image has " + std::to_string(size)));
        else
            plan.problems.push_back(Where(member, "unknown: " + std::to_string(size) +
                                                      " bytes is no floppy size and there is "
                                                      "no partition table"));
        return;
    }
    if (plan.kind.empty())
        plan.kind = "hard-disk image";
    const uint64_t sectors = size / kSector;
    char letter = 'C';
    bool first = true;
    for (size_t i = 0; i < table->size(); ++i) {
        const platform::Partition& p = (*table)[i];
        if (p.type == 0)
            continue;
        const std::string name = "partition " + std::to_string(i + 1);
        if (!IsFatType(p.type)) {
            plan.notes.push_back(Where(
                member, name + " (type " + Hex(p.type) + ") is not FAT12 or FAT16: not scanned"));
            continue;
        }
        if (uint64_t{p.firstSector} + p.sectorCount > sectors) {
            plan.problems.push_back(
                Where(member, "truncated: " + name + " ends beyond the end of the image"));
            ++letter;  // DOS still gives the partition its letter
            continue;
        }
        MachinePlan machine;
        machine.member = member;
        machine.part = std::string(1, letter) + ": (" + name + ")";
        machine.drives[letter - 'A'] = ImageDrive(image, static_cast<int>(i + 1));
        // ZRVOSCAN's boot check of a hard disk reads its partition record and the
        // boot sector of C:, whatever the drive: once per disk is enough.
        machine.runs.push_back({letter, first});
        first = false;
        plan.machines.push_back(std::move(machine));
        ++letter;
    }
    if (plan.machines.empty() && plan.problems.empty())
        plan.problems.push_back(Where(member, "no FAT12 or FAT16 partition"));
}

void PlanFolder(const std::filesystem::path& folder, const std::string& member,
                const std::string& shownAs, InputPlan& plan) {
    if (plan.kind.empty())
        plan.kind = "folder";
    MachinePlan machine;
    machine.member = member;
    platform::DriveConfig& drive = machine.drives['C' - 'A'];
    drive.kind = platform::DriveConfig::Kind::Folder;
    drive.path = folder;
    drive.readOnly = true;
    machine.folders['C' - 'A'] = {folder, shownAs};
    machine.runs.push_back({'C', false});
    plan.machines.push_back(std::move(machine));
}

}  // namespace zrvobatch
