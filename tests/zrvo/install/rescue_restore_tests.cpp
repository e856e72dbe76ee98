// The rescue restore: the rescue file bound to the machine by its CMOS bytes,
// the partition record and the first partition's boot record written back, on
// a disk partitioned the DOS way and on one aligned to 1 MiB.
#include <gtest/gtest.h>

#include "install_machine.h"
#include "platform/bios.h"
#include "scan-common/partition_start.h"

namespace zrvo_install_test {
namespace {

namespace bios = platform::bios;

// Main menu item '3', ENTER at the insert prompt, Y at the question, ENTER
// after the result, ESC in the main menu.
constexpr std::string_view kRestoreKeys = "3 ENTER ENTER y ENTER ESC";

InstallMachineOptions WithCmos(uint32_t firstSector = 63) {
    InstallMachineOptions options;
    options.firstSector = firstSector;
    options.cmos = {{0x19, 0x2F}, {0x1A, 0x00}};
    return options;
}

std::string ReadSector(uint16_t cylinder, uint8_t head, uint8_t sector) {
    std::string bytes(512, '\0');
    EXPECT_EQ(bios::DiskRead(0x80, cylinder, head, sector, 1,
                             {reinterpret_cast<uint8_t*>(bytes.data()), 512}),
              bios::kDiskOk);
    return bytes;
}

// What the rescue-file maker writes: both records as the BIOS reads them and
// the CMOS bytes, in a file of size bytes (more is padding, less is cut).
std::string MakeRescueFile(InstallMachine& m, size_t size, uint8_t cmos19 = 0x2F) {
    std::string file;
    m->Run([&](std::string_view) {
        const std::string mbr = ReadSector(0, 0, 1);
        platform::DiskGeometry disk;
        bios::GetDriveParameters(0x80, disk);
        scan_common::ChsAddress boot;
        EXPECT_TRUE(scan_common::FirstPartitionStart(
            std::span<const uint8_t, 512>(reinterpret_cast<const uint8_t*>(mbr.data()), 512), disk,
            boot));
        file = mbr + ReadSector(boot.cylinder, boot.head, boot.sector);
        return 0;
    });
    file += static_cast<char>(cmos19);
    file += '\0';
    file.resize(size, '\x55');
    m.a().Write("ZRVO.RES", file);
    return file;
}

void DamageFirstSectors(InstallMachine& m) {
    m->Run([](std::string_view) {
        const std::vector<uint8_t> zeros(512, 0);
        bios::DiskWrite(0x80, 0, 0, 1, 1, zeros);
        return 0;
    });
}

TEST(RescueRestoreTest, GivesBackTheFirstSectorsOnBothDiskLayouts) {
    for (uint32_t firstSector : {63u, 2048u}) {
        InstallMachine m(kRestoreKeys, WithCmos(firstSector));
        std::vector<std::string> before;  // every sector up to the partition's boot record
        for (uint32_t lba = 0; lba <= m.partitionStart(); ++lba)
            before.push_back(m.Sector(lba));
        const std::string boot = before.back();
        const std::string rescue = MakeRescueFile(m, 1026);
        EXPECT_EQ(rescue.substr(512, 512), boot) << firstSector;
        DamageFirstSectors(m);
        m.Run();
        for (uint32_t lba = 0; lba <= m.partitionStart(); ++lba)
            EXPECT_EQ(m.Sector(lba), before[lba]) << firstSector << " sector " << lba;
        EXPECT_EQ(m.CheckC(), "") << firstSector;
    }
}

TEST(RescueRestoreTest, ALongerFileIsReadAsItsFirst1026BytesAndAShorterOneRefused) {
    for (size_t size : {2048u, 1025u}) {
        // A file too short ends with "Read rescue disk error", which waits for any key.
        InstallMachine m(size == 2048 ? kRestoreKeys : "3 ENTER ENTER SPACE ESC", WithCmos());
        const std::string mbr = m.Sector(0);
        MakeRescueFile(m, size);
        DamageFirstSectors(m);
        m.Run();
        EXPECT_EQ(m.Sector(0) == mbr, size == 2048) << size;
    }
}

TEST(RescueRestoreTest, ACmosMismatchWritesNothing) {
    InstallMachine m(kRestoreKeys, WithCmos());
    MakeRescueFile(m, 1026, 0x30);
    DamageFirstSectors(m);
    m.Run();
    EXPECT_EQ(m.Sector(0), std::string(512, '\0'));
}

}  // namespace
}  // namespace zrvo_install_test
