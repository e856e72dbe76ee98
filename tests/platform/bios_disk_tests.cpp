// INT 13h and INT 25h on a machine with a floppy image on A:, no diskette in B:
// and a partitioned hard disk with a small and a large FAT16 partition on C: and D:.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/bios.h"
#include "tests/support/test_machine.h"
#include "tools/images/make_image.h"

namespace platform {
namespace {

using zorvo::testing::TempDir;
using zorvo::testing::TestMachine;

// Reads the image through the host's own file stream, past the emulated BIOS, so the tests compare
// against an independent copy. The sector number counts from the start of the image file, not from
// a partition.
std::vector<uint8_t> ImageBytes(const std::filesystem::path& file, uint64_t sector, size_t count) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(sector * 512));
    std::vector<char> bytes(count * 512);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Partition 0, the default, is used for the unpartitioned floppy; the hard disk's drives pass 1 or
// 2 to pick an entry of its partition table.
DriveConfig ImageDrive(const std::filesystem::path& image, int partition = 0) {
    DriveConfig drive;
    drive.kind = DriveConfig::Kind::Image;
    drive.path = image;
    drive.partition = partition;
    return drive;
}

// The images are built once for the whole suite and shared by its tests, so a test that changes
// sectors must work on its own copy, as WritesReachTheImageAndTheDrive does.
class BiosDiskTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        images::FileSystem floppy;
        floppy.label = "FLOPPY";
        images::MakeFloppyImage(*folder_ / "a.img", floppy);
        images::HardDisk disk;
        disk.sizeKb = 60 * 1024;
        images::FileSystem c, d;
        c.fatBits = d.fatBits = 16;
        c.label = "DRIVE C";
        d.label = "DRIVE D";
        // C: gets 20 MB, which is 40960 sectors. The size 0 gives D: what remains of the 122880,
        // at most 81920, which must stay above 65535 for the INT 25h test.
        disk.partitions = {{20 * 1024, 0x06, true, c}, {0, 0x06, false, d}};
        extents_ = images::MakeHardDiskImage(*folder_ / "hd.img", disk);
    }
    static void TearDownTestSuite() { delete folder_; }

    // Indexes count from A: = 0. C: and D: name the same image file, and INT 13h reaches both as
    // the one unit 0x80. E: is a host folder, there to be refused as a block device.
    static MachineConfig Config() {
        MachineConfig config;
        config.drives[0] = ImageDrive(*folder_ / "a.img");
        config.drives[1].kind = DriveConfig::Kind::EmptyRemovable;
        config.drives[1].removable = true;
        config.drives[2] = ImageDrive(*folder_ / "hd.img", 1);
        config.drives[3] = ImageDrive(*folder_ / "hd.img", 2);
        config.drives[4].kind = DriveConfig::Kind::Folder;
        config.drives[4].path = folder_->path();
        config.start = "C:\\";
        return config;
    }

    static TempDir* folder_;
    static std::vector<images::Extent> extents_;
};
TempDir* BiosDiskTest::folder_ = nullptr;
std::vector<images::Extent> BiosDiskTest::extents_;

TEST_F(BiosDiskTest, UnitsReadTheBootSectorAndTheMasterBootRecord) {
    TestMachine m(Config());
    std::vector<uint8_t> sector(512);
    ASSERT_EQ(bios::DiskReset(0), bios::kDiskOk);
    ASSERT_EQ(bios::DiskRead(0, 0, 0, 1, 1, sector), bios::kDiskOk);
    EXPECT_EQ(sector, ImageBytes(*folder_ / "a.img", 0, 1));
    ASSERT_EQ(bios::DiskReset(0x80), bios::kDiskOk);
    ASSERT_EQ(bios::DiskRead(0x80, 0, 0, 1, 1, sector), bios::kDiskOk);
    EXPECT_EQ(sector, ImageBytes(*folder_ / "hd.img", 0, 1));
    EXPECT_EQ(sector[510], 0x55);
}

// The expected sector is (cylinder * heads + head) * sectors + sector - 1, as sectors count from
// 1: floppy 1/1/5 gives (1 * 2 + 1) * 18 + 4 = 58. Two cases run over a boundary: three sectors
// from 0/0/17 go on to head 1, and two from 0/254/63 go on to cylinder 1.
TEST_F(BiosDiskTest, CylinderHeadSectorAddressing) {
    TestMachine m(Config());
    struct Case {
        uint8_t unit;
        uint16_t cylinder;
        uint8_t head, sector, count;
        uint64_t lba;
    };
    // Floppy 80/2/18; the hard disk's table was written for 255 heads and 63 sectors.
    const Case cases[] = {
        {0, 0, 0, 18, 1, 17},      {0, 0, 1, 1, 1, 18},          {0, 1, 1, 5, 1, 58},
        {0, 0, 0, 17, 3, 16},      {0, 79, 1, 18, 1, 2879},      {0x80, 0, 1, 1, 1, 63},
        {0x80, 1, 0, 1, 1, 16065}, {0x80, 0, 254, 63, 2, 16064},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(c.count * 512u);
        EXPECT_EQ(bios::DiskRead(c.unit, c.cylinder, c.head, c.sector, c.count, buffer),
                  bios::kDiskOk);
        EXPECT_EQ(buffer,
                  ImageBytes(c.unit ? *folder_ / "hd.img" : *folder_ / "a.img", c.lba, c.count))
            << int(c.unit) << " " << c.cylinder << "/" << int(c.head) << "/" << int(c.sector);
    }
}

TEST_F(BiosDiskTest, StatusCodes) {
    MachineConfig config = Config();
    config.drives[0].writeProtected = true;
    TestMachine m(config);
    std::vector<uint8_t> buffer(1024);
    EXPECT_EQ(bios::DiskReset(1), bios::kDiskOk);  // a drive without a diskette resets
    EXPECT_EQ(bios::DiskRead(1, 0, 0, 1, 1, buffer), bios::kDiskTimeout);
    EXPECT_EQ(bios::DiskReset(0x81), bios::kDiskBadCommand);
    EXPECT_EQ(bios::DiskRead(0x81, 0, 0, 1, 1, buffer), bios::kDiskBadCommand);
    // A missing floppy unit times out like an empty drive, while the missing hard disk 0x81 above
    // is a bad command.
    EXPECT_EQ(bios::DiskRead(2, 0, 0, 1, 1, buffer), bios::kDiskTimeout);
    EXPECT_EQ(bios::DiskRead(0, 0, 0, 19, 1, buffer), bios::kDiskSectorNotFound);
    EXPECT_EQ(bios::DiskRead(0, 0, 0, 0, 1, buffer), bios::kDiskSectorNotFound);
    EXPECT_EQ(bios::DiskRead(0, 80, 0, 1, 1, buffer), bios::kDiskSectorNotFound);
    // Sector 2879 is the floppy's last, so the start is valid and only the second sector is
    // missing.
    EXPECT_EQ(bios::DiskRead(0, 79, 1, 18, 2, buffer),
              bios::kDiskSectorNotFound);  // runs off the disk
    EXPECT_EQ(bios::DiskRead(0, 0, 0, 1, 0, buffer), bios::kDiskBadCommand);
    EXPECT_EQ(bios::DiskRead(0, 0, 0, 1, 3, buffer), bios::kDiskBadCommand);  // buffer too small
    EXPECT_EQ(bios::DiskWrite(0, 0, 0, 1, 1, buffer), bios::kDiskWriteProtected);
    EXPECT_EQ(bios::DiskWrite(1, 0, 0, 1, 1, buffer), bios::kDiskTimeout);
}

TEST_F(BiosDiskTest, WritesReachTheImageAndTheDrive) {
    TempDir copy;
    std::filesystem::copy_file(*folder_ / "a.img", copy / "a.img");
    MachineConfig config;
    config.drives[0] = ImageDrive(copy / "a.img");
    config.start = "A:\\";
    TestMachine m(config);
    dos::MediaInfo before;
    // Asked once before the write, so that the second call has to report the new serial and not
    // one kept from here.
    ASSERT_EQ(dos::GetMediaInfo(1, before), DosError::None);
    // A new serial number written into the boot sector through INT 13h.
    std::vector<uint8_t> boot(512);
    ASSERT_EQ(bios::DiskRead(0, 0, 0, 1, 1, boot), bios::kDiskOk);
    // The serial lies at offset 39 of a FAT12 boot sector, low byte first: 78 56 34 12 reads back
    // as 0x12345678.
    boot[39] = 0x78, boot[40] = 0x56, boot[41] = 0x34, boot[42] = 0x12;
    ASSERT_EQ(bios::DiskWrite(0, 0, 0, 1, 1, boot), bios::kDiskOk);
    EXPECT_EQ(ImageBytes(copy / "a.img", 0, 1), boot);
    dos::MediaInfo after;
    ASSERT_EQ(dos::GetMediaInfo(1, after), DosError::None);
    EXPECT_EQ(after.serial, 0x12345678u);
}

// Arguments are drive (0 = A:), sector count, first sector and buffer. Sectors count from the
// start of the drive's partition, so sector 0 of C: is compared with the image at the partition's
// first sector.
TEST_F(BiosDiskTest, AbsoluteReadInTheFormThatApplies) {
    TestMachine m(Config());
    std::vector<uint8_t> sector(512);
    // C: has 40960 sectors: the small form reads its boot sector.
    ASSERT_EQ(extents_[0].sectorCount, 40960u);
    ASSERT_EQ(bios::AbsoluteRead(2, 1, 0, sector), 0);
    EXPECT_EQ(sector, ImageBytes(*folder_ / "hd.img", extents_[0].firstSector, 1));
    // D: has more than 65535 sectors: only the large-disk form works.
    ASSERT_GT(extents_[1].sectorCount, 65535u);
    EXPECT_EQ(bios::AbsoluteRead(3, 1, 0, sector), 0x0207);
    bios::DiskIoPacket packet{0, 1, sector};
    ASSERT_EQ(bios::AbsoluteReadLarge(3, packet), 0);
    EXPECT_EQ(sector, ImageBytes(*folder_ / "hd.img", extents_[1].firstSector, 1));
    ASSERT_EQ(bios::AbsoluteReadLarge(2, packet), 0);  // the large form also works on C:
    EXPECT_EQ(sector, ImageBytes(*folder_ / "hd.img", extents_[0].firstSector, 1));

    EXPECT_EQ(bios::AbsoluteRead(0, 1, 0, sector), 0);
    EXPECT_EQ(bios::AbsoluteRead(1, 1, 0, sector), 0x8002);  // no diskette
    EXPECT_EQ(bios::AbsoluteRead(4, 1, 0, sector), 0x0101);  // a folder is no block device
    EXPECT_EQ(bios::AbsoluteRead(7, 1, 0, sector), 0x0101);  // no such drive
    // The floppy's sectors run from 0 to 2879, so 2880 is the first one past the end.
    EXPECT_EQ(bios::AbsoluteRead(0, 1, 2880, sector), 0x0408);
    EXPECT_EQ(bios::AbsoluteRead(0, 2, 0, sector), 0x010C);  // buffer holds one sector
}

TEST_F(BiosDiskTest, GeometryFromTheMachineFile) {
    MachineConfig config = Config();
    // This replaces the 255 heads and 63 sectors that the partition table implies. 1/2/3 now means
    // sector (1 * 16 + 2) * 63 + 2 = 1136; with 255 heads it would be 16193.
    config.geometry[0x80] = {120, 16, 63};
    TestMachine m(config);
    std::vector<uint8_t> sector(512);
    ASSERT_EQ(bios::DiskRead(0x80, 1, 2, 3, 1, sector), bios::kDiskOk);
    EXPECT_EQ(sector, ImageBytes(*folder_ / "hd.img", (1 * 16 + 2) * 63 + 2, 1));
    // Cylinders run from 0 to 119. Sector 120 * 16 * 63 = 120960 still lies inside the image of
    // 122880, so it is the configured geometry that refuses the read, not the end of the file.
    EXPECT_EQ(bios::DiskRead(0x80, 120, 0, 1, 1, sector), bios::kDiskSectorNotFound);
}

}  // namespace
}  // namespace platform
