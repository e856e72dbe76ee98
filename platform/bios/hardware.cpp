// Building the machine's hardware from its MachineConfig: the disk images (opened
// once each, shared by the BIOS units and the FAT drives on them), the BIOS units
// and their geometry, memory, CMOS and the state record.
#include <fstream>
#include <iterator>

#include "platform/bios/hardware_state.h"
#include "platform/dos.h"
#include "platform/drives/fat_drive.h"
#include "platform/little_endian.h"
#include "platform/machine/machine_state.h"
#include "platform/memory.h"

namespace platform {

// Turns a MachineConfig into running hardware in two stages: BuildHardware opens the images,
// numbers the BIOS units, fills memory and CMOS and picks the state record; MakeImageDrive then
// mounts a FAT volume on an image opened there. Both stages go through driveImages, so a FAT drive
// and the BIOS unit below it act on one DiskImage. BuildHardware has to run first, since
// MakeImageDrive throws when the drive's image is null. Settings that cannot be honoured end in
// MachineError, and StopHardware saves the record at the end.
void HardwareDeleter::operator()(Hardware* hardware) const {
    std::default_delete<Hardware>()(hardware);
}

namespace {

std::string Where(const MachineConfig& config) {
    return config.machineFile.empty() ? std::string("machine") : config.machineFile.string();
}

// Either flag alone blocks writing. The open mode of the image, the protection of the BIOS unit
// and the FAT drive's readOnly option all derive from this one test, so change the rule here and
// not at a caller.
bool WantsWrite(const DriveConfig& drive) {
    return !drive.readOnly && !drive.writeProtected;
}

DiskGeometry FloppyUnitGeometry(const DiskImage& image) {
    if (auto standard = FloppyGeometry(uint64_t{image.SectorCount()} * kSectorSize))
        return *standard;
    // An odd size: the geometry its boot sector claims, when it is sane.
    std::vector<uint8_t> boot(kSectorSize);
    if (image.Read(0, 1, boot)) {
        unsigned sectors = le::Get16(boot, bpb::kSectorsPerTrack),
                 heads = le::Get16(boot, bpb::kHeads);
        // The lower bounds also keep the divisor below from being zero.
        if (sectors >= 1 && sectors <= 63 && heads >= 1 && heads <= 2) {
            // Rounds up so that a partly filled last cylinder stays reachable: 1000 sectors at 9
            // per track and 2 heads give (1000 + 17) / 18 = 56 cylinders, which cover 1008
            // sectors.
            unsigned cylinders = (image.SectorCount() + sectors * heads - 1) / (sectors * heads);
            return DiskGeometry{static_cast<uint16_t>(std::min(cylinders, 1024u)),
                                static_cast<uint8_t>(heads), static_cast<uint8_t>(sectors)};
        }
    }
    // Reached when the boot sector cannot be read or makes no sense: the 1.44 MB layout.
    return DiskGeometry{80, 2, 18};
}

// Not dos::GetDate and GetTime: those are break points, and a break or a signal
// taken there would end a write between its FAT and its directory entry.
DosStamp ClockStamp() {
    const MachineState& state = CurrentState();
    DosDate date = MachineDate(state);
    DosTime time = MachineTime(state);
    // The FAT directory format: 7 bits of years since 1980, 4 of month, 5 of day; then 5 bits of
    // hour, 6 of minute, 5 of two-second steps. 13:45:31 packs to 6DAFh, the same as 13:45:30.
    return DosStamp{static_cast<uint16_t>((date.year - 1980) << 9 | date.month << 5 | date.day),
                    static_cast<uint16_t>(time.hour << 11 | time.minute << 5 | time.second / 2)};
}

// Gives the end of a sentence that MakeImageDrive starts with "partition N ", so each text begins
// with a verb.
std::string PartitionFault(uint8_t type) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02Xh", type);
    switch (type) {
        case 0x0B:
        case 0x0C:
            return std::string("is FAT32 (type ") + hex + "), which is not supported";
        case 0x05:
        case 0x0F:
            return std::string("is an extended partition (type ") + hex + ")";
        default:
            return std::string("is not a FAT partition (type ") + hex + ")";
    }
}

}  // namespace

void Hardware::SaveRecord() const {
    if (!stateFile.empty())
        WriteStateFile(stateFile, record);
}

// The steps depend on each other: units need the opened images, and the BIOS data area in memory
// needs the number of hard disks. The owning pointer is made first, so a throw at a later step
// releases what was built so far.
HardwarePtr BuildHardware(const MachineConfig& config) {
    HardwarePtr hardware(new Hardware);
    Hardware& hw = *hardware;

    // Images: one open file per image file (names that lead to one file are one
    // disk), writable when any drive on it may write.
    std::array<std::optional<FileIdentity>, 26> identities;
    // The write mode has to be known before the single open, hence two passes. With C: read-only
    // and D: writable on one file, the entry starts false, becomes true at D:, and the file is
    // opened writable.
    std::map<FileIdentity, bool> wanted;
    for (int d = 0; d < 26; ++d) {
        const DriveConfig& drive = config.drives[d];
        hw.driveKinds[d] = drive.kind;
        if (drive.kind != DriveConfig::Kind::Image)
            continue;
        std::string error;
        identities[d] = IdentifyFile(drive.path, error);
        if (!identities[d])
            throw MachineError(drive.path.string() + ": " + error);
        wanted[*identities[d]] |= WantsWrite(drive);
    }
    for (int d = 0; d < 26; ++d) {
        if (!identities[d])
            continue;
        const DriveConfig& drive = config.drives[d];
        auto& image = hw.images[*identities[d]];
        if (!image) {
            std::string error;
            image = DiskImage::Open(drive.path, wanted[*identities[d]], error);
            if (!image)
                throw MachineError(drive.path.string() + ": " + error);
            // The map key comes from the first pass. A file swapped between the passes would
            // otherwise be filed under the identity of another one.
            if (image->Identity() != *identities[d])
                throw MachineError(drive.path.string() + ": replaced while the machine started");
            if (image->SectorCount() == 0)
                throw MachineError(drive.path.string() +
                                   ": too small for a disk image (less than one sector)");
        }
        hw.driveImages[d] = image;
    }

    // BIOS units: A: and B: are 0 and 1; the images of C: onwards are the hard
    // disks 0x80, 0x81, ... in the order of their first drive letter.
    for (int d = 0; d < 2; ++d) {
        const DriveConfig& drive = config.drives[d];
        if (drive.kind == DriveConfig::Kind::EmptyRemovable) {
            // The unit exists but its image is null, which differs from a drive of kind None, for
            // which no unit is entered.
            hw.units[static_cast<uint8_t>(d)] = BiosUnit{};
        } else if (drive.kind == DriveConfig::Kind::Image) {
            BiosUnit unit{hw.driveImages[d], !WantsWrite(drive)};
            unit.image->SetGeometry(FloppyUnitGeometry(*unit.image));
            hw.units[static_cast<uint8_t>(d)] = unit;
        }
    }
    uint8_t next = 0x80;
    std::map<DiskImage*, uint8_t> hardUnits;
    for (int d = 2; d < 26; ++d) {
        const DriveConfig& drive = config.drives[d];
        if (drive.kind != DriveConfig::Kind::Image)
            continue;
        const std::shared_ptr<DiskImage>& image = hw.driveImages[d];
        // emplace leaves an existing entry alone, so letters on one image share a unit: with C:
        // and D: on one file and E: on another, C: and D: get 80h and E: gets 81h.
        auto [it, added] = hardUnits.emplace(image.get(), next);
        if (added) {
            hw.units[next] = BiosUnit{image, false};
            auto geometry = config.geometry.find(next);
            image->SetGeometry(geometry != config.geometry.end() ? geometry->second
                                                                 : HardDiskGeometry(*image));
            ++next;
        }
        // One protected drive protects the whole unit, even if another letter on the same image
        // may write, because BIOS writes address the disk and not a partition.
        if (!WantsWrite(drive) || !image->Writable())
            hw.units[it->second].writeProtected = true;
    }
    // The floppy units above were judged by their settings alone; this pass adds what the opened
    // image reports.
    for (auto& [number, unit] : hw.units)
        if (unit.image && !unit.image->Writable())
            unit.writeProtected = true;
    for (const auto& [number, geometry] : config.geometry) {
        auto unit = hw.units.find(number);
        if (unit == hw.units.end() || !unit->second.image)
            throw MachineError(Where(config) + ": geometry for BIOS unit " +
                               std::to_string(number) + ", which has no disk image");
        // INT 13h packs the cylinder into 10 bits and the sector, counted from 1, into 6, which
        // gives the limits of 1024 and 63.
        if (geometry.heads == 0 || geometry.sectors == 0 || geometry.sectors > 63 ||
            geometry.cylinders == 0 || geometry.cylinders > 1024)
            throw MachineError(Where(config) + ": geometry of BIOS unit " + std::to_string(number) +
                               " outside 1-1024 cylinders, 1-255 heads, 1-63 sectors");
        unit->second.image->SetGeometry(geometry);
    }

    // Memory.
    hw.memory = AddressSpace(memory::kAddressSpace);
    if (!config.memoryDump.empty()) {
        std::ifstream in(config.memoryDump, std::ios::binary);
        if (!in)
            throw MachineError(config.memoryDump.string() + ": cannot open the memory dump");
        std::vector<uint8_t> dump(memory::kAddressSpace);
        in.read(reinterpret_cast<char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
        // A short file leaves the stream in a failed state, but gcount still tells the true
        // length. LoadMemoryDump needs it to reject a dump that ends below the top of memory.
        dump.resize(static_cast<size_t>(in.gcount()));
        std::string error = memory::LoadMemoryDump(dump, config.firstMcb, hw.memory, hw.layout);
        if (!error.empty())
            throw MachineError(config.memoryDump.string() + ": " + error);
    } else {
        // The upper limit keeps the top segment within 16 bits: 1023 * 64 is 65472, while 1024 *
        // 64 would wrap to 0.
        if (config.memoryKb < 64 || config.memoryKb > 1023)
            throw MachineError(Where(config) + ": memory size " + std::to_string(config.memoryKb) +
                               "K outside 64K to 1023K");
        memory::SyntheticOptions options;
        options.memoryKb = config.memoryKb;
        options.monochrome = config.monochrome;
        options.floppies = static_cast<uint8_t>((config.drives[0].kind != DriveConfig::Kind::None) +
                                                (config.drives[1].kind != DriveConfig::Kind::None));
        // Counts distinct images, not drive letters, to agree with the units numbered from 80h.
        options.hardDisks = static_cast<uint8_t>(hardUnits.size());
        // Passing true skips the clearing, so nothing may write to hw.memory between its
        // construction and this call.
        hw.layout = memory::BuildSyntheticMemory(hw.memory, options, true);
    }

    for (const auto& [reg, value] : config.cmos) {
        // ReadCmos and WriteCmos fold the number with 7Fh; a configured one is refused instead, so
        // 200 does not silently land in register 72.
        if (reg >= hw.cmos.size())
            throw MachineError(Where(config) + ": CMOS register " + std::to_string(reg) +
                               " does not exist (0 to 127)");
        hw.cmos[reg] = value;
    }

    hw.stateFile = config.stateFile;
    auto record = hw.stateFile.empty() ? std::nullopt : ReadStateFile(hw.stateFile);
    // A saved record counts in full only while the sensor settings it was made under still hold.
    // Saved under word 5 with the sensor now at 9, it keeps 9 as long as the config says 5; a
    // config changed to 6 resets the sensor to 6.
    if (record && record->configLoaded == config.sensorLoaded &&
        record->configWord == config.sensorWord) {
        hw.record = *record;
    } else {
        // Only the four sensor fields are replaced; the rest of an older record is kept.
        hw.record = record.value_or(MachineRecord{});
        hw.record.sensorResident = config.sensorLoaded;
        hw.record.sensorWord = config.sensorWord;
        hw.record.configLoaded = config.sensorLoaded;
        hw.record.configWord = config.sensorWord;
    }
    return hardware;
}

std::unique_ptr<Drive> MakeImageDrive(Hardware& hardware, const MachineConfig& config, int drive) {
    const DriveConfig& dc = config.drives[drive];
    const std::string name = dc.path.string();
    std::shared_ptr<DiskImage> image = hardware.driveImages[drive];
    if (!image)
        throw MachineError(name + ": image not opened");
    // Partition 0 means the whole image is the volume, as on a diskette.
    Volume volume{image, 0, image->SectorCount()};
    std::vector<uint8_t> sector(kSectorSize);
    if (!image->Read(0, 1, sector))
        throw MachineError(name + ": cannot read sector 0");
    if (dc.partition != 0) {
        auto table = ReadPartitionTable(sector);
        if (!table && !config.start.starts_with(static_cast<char>('A' + drive))) {
            // A hard disk whose partition record is gone, as after a virus: DOS sees
            // no drive on it, the BIOS still sees the disk, and a rescue restore can
            // write the record back. The machine starts from its other drives.
            std::string notice = name;
            notice += ": no partition table (sector 0 lacks 55AAh): ";
            notice += static_cast<char>('A' + drive);
            notice += ": is left out, the disk stays a BIOS unit";
            hardware.notices.push_back(std::move(notice));
            return nullptr;
        }
        if (!table)
            throw MachineError(name + ": no partition table (sector 0 lacks 55AAh)");
        // The range test comes first because it guards the index into the table. Type 0 marks an
        // unused slot.
        if (dc.partition < 1 || dc.partition > 4 || (*table)[dc.partition - 1].type == 0)
            throw MachineError(name + ": partition " + std::to_string(dc.partition) +
                               " does not exist");
        const Partition& p = (*table)[dc.partition - 1];
        if (p.type != 0x01 && p.type != 0x04 && p.type != 0x06 && p.type != 0x0E)
            throw MachineError(name + ": partition " + std::to_string(dc.partition) + " " +
                               PartitionFault(p.type));
        if (p.sectorCount == 0)
            throw MachineError(name + ": partition " + std::to_string(dc.partition) +
                               " is empty (0 sectors)");
        // Added in 64 bits: a start of FFFFFFF0h plus 20h sectors would wrap to 10h in 32 bits and
        // pass.
        if (uint64_t{p.firstSector} + p.sectorCount > image->SectorCount())
            throw MachineError(name + ": partition " + std::to_string(dc.partition) +
                               " extends beyond the end of the image");
        volume = Volume{image, p.firstSector, p.sectorCount};
    }
    FatDrive::Options options;
    options.readOnly = !WantsWrite(dc);
    options.removable = dc.removable || drive < 2;
    options.clock = ClockStamp;
    std::string error;
    auto fat = FatDrive::Mount(volume, options, error);
    if (!fat) {
        // A partitioned disk mounted whole: say how to name the partition.
        if (dc.partition == 0 && ReadPartitionTable(sector) && sector[0] != 0xEB &&
            sector[0] != 0xE9)
            error += " (the image has a partition table: set partition = N)";
        throw MachineError(name + ": " + error);
    }
    // Set only after a successful mount, so a drive that was left out keeps an empty entry.
    hardware.volumes[drive] = fat->VolumeOf();
    return fat;
}

void StopHardware(Hardware& hardware) {
    // The flag is not part of the record, so a set call still waiting is dropped and never reaches
    // the state file.
    hardware.sensorSetPending = false;
    hardware.SaveRecord();
}

}  // namespace platform
