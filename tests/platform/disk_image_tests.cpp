// Disk images: sector I/O, the CHS arithmetic of floppy and hard-disk geometry,
// and the MBR partition table as sfdisk writes it.
#include "platform/drives/disk_image.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "tools/images/make_image.h"

namespace platform {
namespace {

class DiskImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("disk_image_tests_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A raw image whose every sector starts with its own number.
    std::shared_ptr<DiskImage> Numbered(uint32_t sectors,
                                        const std::string& name = "numbered.img") {
        std::filesystem::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        std::vector<char> sector(512, 0);
        for (uint32_t i = 0; i < sectors; ++i) {
            std::memcpy(sector.data(), &i, 4);
            out.write(sector.data(), 512);
        }
        out.close();
        std::string error;
        return DiskImage::Open(path, true, error);
    }

    std::filesystem::path dir_;
};

uint32_t SectorNumber(const DiskImage& image, uint32_t lba) {
    std::vector<uint8_t> sector(512);
    EXPECT_TRUE(image.Read(lba, 1, sector));
    uint32_t n;
    std::memcpy(&n, sector.data(), 4);
    return n;
}

TEST_F(DiskImageTest, FloppyGeometriesBySize) {
    struct Case {
        uint32_t kb;
        uint16_t cylinders;
        uint8_t heads, sectors;
    };
    const Case cases[] = {{160, 40, 1, 8}, {180, 40, 1, 9},   {320, 40, 2, 8},   {360, 40, 2, 9},
                          {720, 80, 2, 9}, {1200, 80, 2, 15}, {1440, 80, 2, 18}, {2880, 80, 2, 36}};
    for (const Case& c : cases) {
        auto g = FloppyGeometry(uint64_t{c.kb} * 1024);
        ASSERT_TRUE(g) << c.kb;
        EXPECT_EQ(g->cylinders, c.cylinders) << c.kb;
        EXPECT_EQ(g->heads, c.heads) << c.kb;
        EXPECT_EQ(g->sectors, c.sectors) << c.kb;
    }
    EXPECT_FALSE(FloppyGeometry(1000 * 1024));
}

TEST_F(DiskImageTest, ChsMapsToLinearSectors) {
    auto image = Numbered(2880);
    image->SetGeometry({80, 2, 18});
    struct Case {
        uint16_t cylinder;
        uint8_t head, sector;
        std::optional<uint32_t> lba;
    };
    const Case cases[] = {
        {0, 0, 1, 0},
        {0, 0, 18, 17},
        {0, 1, 1, 18},
        {1, 0, 1, 36},
        {79, 1, 18, 2879},
        {0, 0, 0, std::nullopt},
        {0, 0, 19, std::nullopt},
        {0, 2, 1, std::nullopt},
        {80, 0, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image->ChsToLba(c.cylinder, c.head, c.sector), c.lba)
            << c.cylinder << "/" << int(c.head) << "/" << int(c.sector);
        if (c.lba) {
            EXPECT_EQ(SectorNumber(*image, *c.lba), *c.lba);
        }
    }
    // Past the end of a short image, even inside the geometry.
    auto shortImage = Numbered(100, "short.img");
    shortImage->SetGeometry({80, 2, 18});
    EXPECT_EQ(shortImage->ChsToLba(2, 1, 10), 99u);
    EXPECT_EQ(shortImage->ChsToLba(2, 1, 11), std::nullopt);
}

TEST_F(DiskImageTest, WritesReachTheFileAtOnce) {
    auto image = Numbered(10);
    std::vector<uint8_t> data(1024, 0xAB);
    uint64_t before = image->Generation();
    ASSERT_TRUE(image->Write(3, data));
    EXPECT_GT(image->Generation(), before);
    std::ifstream in(dir_ / "numbered.img", std::ios::binary);
    in.seekg(3 * 512);
    std::vector<char> back(1024);
    in.read(back.data(), 1024);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), data);
    EXPECT_FALSE(image->Write(9, data));  // would run past the end
    EXPECT_FALSE(image->Read(9, 2, data));
}

// Without a write permission bit an image is write-protected, also for root,
// whom the host's access check lets write anything.
TEST_F(DiskImageTest, ReadOnlyFileIsAWriteProtectedImage) {
    Numbered(4);
    using std::filesystem::perms;
    std::filesystem::permissions(dir_ / "numbered.img",
                                 perms::owner_read | perms::group_read | perms::others_read);
    std::string error;
    auto image = DiskImage::Open(dir_ / "numbered.img", true, error);
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->Writable());
    std::vector<uint8_t> data(512, 0xAA);
    EXPECT_FALSE(image->Write(1, data));
    EXPECT_EQ(SectorNumber(*image, 1), 1u);
    EXPECT_FALSE(DiskImage::Open(dir_ / "missing.img", false, error));
    EXPECT_EQ(error, "cannot open: No such file or directory");
}

// A device, a FIFO or a folder named as an image is refused at once (a FIFO
// without a writer must not block the start).
TEST_F(DiskImageTest, WhatIsNoPlainFileIsRefused) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    struct Case {
        std::filesystem::path path;
        bool writable;
        const char* error;
    };
    const Case cases[] = {
        {"/dev/zero", true, "a device or special file, not a plain file"},
        {"/dev/null", false, "a device or special file, not a plain file"},
        {dir_ / "fifo", false, "a device or special file, not a plain file"},
        {dir_, false, "a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::string error;
        EXPECT_FALSE(DiskImage::Open(c.path, c.writable, error));
        EXPECT_EQ(error, c.error);
    }
}

// An image open for writing is locked for as long as it is open: a second
// writer refuses, a reader may look.
TEST_F(DiskImageTest, AnImageOpenForWritingIsLocked) {
    auto image = Numbered(8);
    ASSERT_TRUE(image && image->Writable());
    std::string error;
    EXPECT_FALSE(DiskImage::Open(dir_ / "numbered.img", true, error));
    EXPECT_EQ(error, "in use by another program (the file is locked)");
    EXPECT_EQ(images::RunTool({"flock", "-n", (dir_ / "numbered.img").string(), "true"}).status, 1);
    EXPECT_TRUE(DiskImage::Open(dir_ / "numbered.img", false, error));
    image.reset();
    EXPECT_TRUE(DiskImage::Open(dir_ / "numbered.img", true, error));
}

// A change by another program is taken in by Refresh; one that only a write
// finds ends the run (MachineError) without writing, so the change stays.
TEST_F(DiskImageTest, ChangesByOthersAreReadAgainOrStopTheWrites) {
    auto image = Numbered(8);
    std::vector<uint8_t> ours(512, 0xAA);
    ASSERT_TRUE(image->Write(1, ours));
    EXPECT_FALSE(image->Refresh());  // our own write is no outside change
    const uint64_t generation = image->Generation();
    auto poke = [&](uint32_t sector, char value) {
        std::fstream file(dir_ / "numbered.img", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(sector * 512 + 100);
        file.put(value);
    };
    poke(2, 'x');
    EXPECT_TRUE(image->Refresh());
    EXPECT_GT(image->Generation(), generation);
    EXPECT_EQ(image->OutsideChanges(), 1u);
    ASSERT_TRUE(image->Write(1, ours));  // after the refresh the machine may write

    poke(3, 'y');
    EXPECT_THROW(image->Write(3, ours), MachineError);
    EXPECT_FALSE(image->Write(4, ours));  // and nothing after that either
    std::vector<uint8_t> sector(512);
    ASSERT_TRUE(image->Read(3, 1, sector));
    EXPECT_EQ(sector[100], 'y');
    ASSERT_TRUE(image->Read(4, 1, sector));
    EXPECT_EQ(SectorNumber(*image, 4), 4u);
}

TEST_F(DiskImageTest, PartitionTableAndGeometryOfAnSfdiskDisk) {
    images::HardDisk disk;
    disk.sizeKb = 30 * 1024;
    disk.partitions = {{10 * 1024, 0x06, true, std::nullopt},
                       {5 * 1024, 0x04, false, std::nullopt},
                       {0, 0x0E, false, std::nullopt}};
    auto extents = images::MakeHardDiskImage(dir_ / "hd.img", disk);
    std::string error;
    auto image = DiskImage::Open(dir_ / "hd.img", false, error);
    ASSERT_TRUE(image);
    std::vector<uint8_t> mbr(512);
    ASSERT_TRUE(image->Read(0, 1, mbr));
    auto table = ReadPartitionTable(mbr);
    ASSERT_TRUE(table);
    const uint8_t types[] = {0x06, 0x04, 0x0E, 0x00};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*table)[i].type, types[i]);
        if (i < 3) {
            EXPECT_EQ((*table)[i].firstSector, extents[i].firstSector);
            EXPECT_EQ((*table)[i].sectorCount, extents[i].sectorCount);
        }
    }
    EXPECT_EQ((*table)[0].status, 0x80);
    // sfdisk writes CHS fields for 255 heads and 63 sectors; they are read back as such.
    DiskGeometry g = HardDiskGeometry(*image);
    EXPECT_EQ(g.heads, 255);
    EXPECT_EQ(g.sectors, 63);
    EXPECT_EQ(g.cylinders, 4);  // 61440 sectors, 16065 per cylinder, rounded up
    image->SetGeometry(g);
    EXPECT_EQ(image->ChsToLba(0, 1, 1), 63u);  // where partition 1 begins
    EXPECT_EQ(image->ChsToLba(1, 0, 1), 16065u);

    mbr[510] = 0;
    EXPECT_FALSE(ReadPartitionTable(mbr));
}

TEST_F(DiskImageTest, GeometryFallsBackTo16HeadsAnd63Sectors) {
    auto image = Numbered(16 * 63 * 20);  // no partition table
    DiskGeometry g = HardDiskGeometry(*image);
    EXPECT_EQ(g.cylinders, 20);
    EXPECT_EQ(g.heads, 16);
    EXPECT_EQ(g.sectors, 63);
    // A table whose CHS fields fit no geometry says nothing either.
    Partition odd;
    odd.type = 6;
    odd.firstSector = 63;
    odd.sectorCount = 1000;
    odd.startHead = 5;
    odd.startSector = 1;
    odd.endCylinder = 900;
    odd.endHead = 1;
    odd.endSector = 1;
    EXPECT_FALSE(GeometryFromPartitions(std::span(&odd, 1), 20000));
}

TEST_F(DiskImageTest, VolumeReadsRelativeToItsFirstSector) {
    auto image = Numbered(100);
    Volume volume{image, 40, 20};
    std::vector<uint8_t> sector(512);
    ASSERT_TRUE(volume.Read(0, 1, sector));
    EXPECT_EQ(sector[0], 40);
    EXPECT_FALSE(volume.Read(20, 1, sector));
    EXPECT_FALSE(volume.Write(19, std::vector<uint8_t>(1024)));
}

}  // namespace
}  // namespace platform
