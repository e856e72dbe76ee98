// The image helper: what it builds is what the real tools read back.
#include "tools/images/make_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Each test gets a scratch directory of its own: the process id keeps parallel runs apart, the
// test name the tests within one run.
class ImagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("images_tests_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    // GoogleTest calls this after a failed assertion too, so a failing test leaves no images
    // behind.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

// Gives back exactly count bytes. The string starts as NULs, so whatever lies past the end of the
// file, or in a file that did not open, reads as zeros.
std::string Bytes(const std::filesystem::path& file, size_t at, size_t count) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    std::string out(count, '\0');
    in.read(out.data(), static_cast<std::streamsize>(count));
    return out;
}

TEST_F(ImagesTest, FloppyHoldsLabelSerialDirectoriesAndFiles) {
    images::FileSystem fs;
    fs.sizeKb = 360;
    fs.label = "ZORVO DISK";
    fs.serial = 0x1A2B3C4D;
    fs.directories = {"DOS\\UTIL"};
    // DOS date and time words: year 1980 + 12, month 3, day 7, then 9:05 and one two-second unit.
    // Attribute 0x07 is read-only, hidden and system.
    fs.files = {
        {"README.TXT", "hello\r\n", 0x20, (12 << 9) | (3 << 5) | 7, (9 << 11) | (5 << 5) | 1},
        {"DOS\\UTIL\\TOOL.COM", std::string(3000, '\xCD'), 0x07, 0, 0}};
    images::MakeFloppyImage(dir_ / "a.img", fs);

    EXPECT_EQ(std::filesystem::file_size(dir_ / "a.img"), 360u * 1024);
    // 3000 bytes take three 1 KB clusters, so reading them back follows both a directory path and
    // a cluster chain.
    EXPECT_EQ(images::ReadFile(dir_ / "a.img", 0, "DOS\\UTIL\\TOOL.COM"), fs.files[1].contents);
    // Free space: 354 clusters less six in use (two directories, one for README, three for
    // TOOL.COM) leaves 348 * 1024 = 356,352 bytes.
    EXPECT_EQ(images::ListDirectory(dir_ / "a.img", 0, "\\"),
              " Volume in drive : is ZORVO DISK \n"
              " Volume Serial Number is 1A2B-3C4D\n"
              "Directory for ::/\n"
              "\n"
              "DOS          <DIR>     1992-03-07   9:05 \n"
              "README   TXT         7 1992-03-07   9:05 \n"
              "        2 files                   7 bytes\n"
              "                            356 352 bytes free\n"
              "\n");
    std::string report;
    EXPECT_EQ(images::CheckFileSystem(dir_ / "a.img", {0, 720}, report), 0) << report;
}

TEST_F(ImagesTest, HardDiskHasPartitionTableAndFormattedPartition) {
    images::HardDisk disk;
    disk.sizeKb = 8 * 1024;
    images::FileSystem fs;
    fs.fatBits = 16;
    // One sector per cluster gives the 6 MB partition about 12,000 clusters, well over the 4,084
    // at which FAT12 ends.
    fs.sectorsPerCluster = 1;
    fs.label = "HARDDISK";
    fs.files = {{"AUTOEXEC.BAT", "@ECHO OFF\r\n"}};
    // Size 0 takes the sectors that remain: 16384 - 63 - 12288 = 4033.
    disk.partitions = {{6 * 1024, 0x06, true, fs}, {0, 0x01, false, std::nullopt}};
    auto extents = images::MakeHardDiskImage(dir_ / "hd.img", disk);

    ASSERT_EQ(extents.size(), 2u);
    EXPECT_EQ(extents[0].firstSector, 63u);
    EXPECT_EQ(extents[0].sectorCount, 12288u);
    EXPECT_EQ(extents[1].firstSector, 63u + 12288u);
    EXPECT_EQ(extents[1].sectorCount, 16384u - 63u - 12288u);
    std::string entry1 = Bytes(dir_ / "hd.img", 446, 16);
    // The cast matters: where char is signed, 0x80 would compare as -128.
    EXPECT_EQ(uint8_t(entry1[0]), 0x80);
    EXPECT_EQ(uint8_t(entry1[4]), 0x06);
    EXPECT_EQ(Bytes(dir_ / "hd.img", 510, 2), "\x55\xAA");
    // The partition's boot sector: hidden sectors = its start, FAT16, media F8.
    std::string boot = Bytes(dir_ / "hd.img", 63 * 512, 512);
    EXPECT_EQ(uint8_t(boot[21]), 0xF8);
    EXPECT_EQ(uint8_t(boot[28]), 63);
    EXPECT_EQ(boot.substr(54, 8), "FAT16   ");
    EXPECT_EQ(images::ReadFile(dir_ / "hd.img", 63 * 512, "AUTOEXEC.BAT"), "@ECHO OFF\r\n");
    std::string report;
    EXPECT_EQ(images::CheckFileSystem(dir_ / "hd.img", extents[0], report), 0) << report;
}

TEST_F(ImagesTest, ToolFailureIsReported) {
    images::FileSystem fs;
    fs.sizeKb = 360;
    fs.files = {{"NODIR\\..\\X", "x"}};
    fs.directories = {};
    // The image was never created, so there is no file system to add to.
    EXPECT_THROW(images::AddFiles(dir_ / "missing.img", 0, fs), std::runtime_error);
}

}  // namespace
