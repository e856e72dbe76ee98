// ZRVOPART on disk images: the rescue file holds the partition record, the boot
// record found where the first partition starts (on a DOS-partitioned disk and
// on one aligned at 1 MiB) and the CMOS types; failures leave no rescue file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/dos.h"
#include "platform/write_faults.h"
#include "tests/support/test_machine.h"
#include "tools/images/make_image.h"
#include "tools/zrvopart/zrvopart.h"

namespace zrvopart {
namespace {

using zorvo::testing::TempDir;
using zorvo::testing::TestMachine;

// Runs ZRVOPART's Main on a simulated machine whose drives are disk images, then opens those
// images from the host to see what was written. A test first builds the images and adjusts the
// configuration, then starts the machine in an inner block, and looks at the diskette after that
// block has ended it. Expected boot records come straight from the hard disk image at a byte
// offset, so the rescue file is compared with the raw sectors.
std::string HostBytes(const std::filesystem::path& file, uint64_t offset, size_t count) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes;
}

// A 10 MB disk whose FAT16 partition starts at sector 2048, as today's tools
// place it (sfdisk for the table, mkfs.fat for the volume).
void MakeAlignedDisk(const std::filesystem::path& image) {
    // resize_file needs an existing file, so an empty one is created and closed first.
    std::ofstream(image, std::ios::binary).close();
    std::filesystem::resize_file(image, 10 * 1024 * 1024);
    images::ToolResult table =
        images::RunTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", image.string()},
                        "label: dos\nstart=2048, type=06\n");
    ASSERT_EQ(table.status, 0) << table.err;
    // The volume begins at sector 2048, so both the offset and the hidden sector count say 2048.
    // The last argument is the size in blocks of 1 KB: 20480 sectors less 2048 leave 18432, or
    // 9216 blocks.
    images::ToolResult format = images::RunTool(
        {"/usr/sbin/mkfs.fat", "--invariant", "-F", "16", "--offset=2048", "-h", "2048", "-D",
         "0x80", "-M", "0xF8", image.string(), std::to_string((20480 - 2048) / 2)});
    ASSERT_EQ(format.status, 0) << format.err;
}

// Sets up a blank 360 KB diskette in A: and points C: at a hard disk image that the test itself
// must create before it starts a machine. The root folder is declared first because the two paths
// are initialised from it.
struct RescueMachine {
    TempDir root;
    std::filesystem::path disk = root / "hd.img";
    std::filesystem::path floppy = root / "a.img";
    platform::MachineConfig config;

    RescueMachine() {
        images::FileSystem fs;
        fs.sizeKb = 360;
        images::MakeFloppyImage(floppy, fs);
        config.drives[0].kind = platform::DriveConfig::Kind::Image;
        config.drives[0].path = floppy;
        config.drives[2].kind = platform::DriveConfig::Kind::Image;
        config.drives[2].path = disk;
        config.drives[2].partition = 1;
        config.start = "C:\\";
        // These two CMOS bytes are expected back as the last two bytes of the rescue file, 2F 00.
        config.cmos = {{0x19, 0x2F}, {0x1A, 0x00}};
    }

    // Reads the file from the diskette image on the host, without going through the simulated
    // machine.
    std::string RescueFile() { return images::ReadFile(floppy, 0, "ZRVO.RES"); }
};

TEST(Zrvopart, DosPartitionedDiskGivesHeadOneOfCylinderZero) {
    RescueMachine m;
    images::HardDisk disk;
    disk.partitions = {{0, 0x06, true, images::FileSystem{}}};
    images::MakeHardDiskImage(m.disk, disk);
    {
        TestMachine machine(m.config);
        EXPECT_EQ(machine.Run(Main), kWritten);
        EXPECT_EQ(machine.Stdout(),
                  "\r\nRescue file A:\\ZRVO.RES written: partition record, boot record of the "
                  "first\r\npartition (cylinder 0, head 1, sector 1) and hard disk types.\r\n");
    }
    // With 63 sectors to a track, head 1 of cylinder 0 starts at sector 63, byte 32256. The final
    // zero is built with a count because a plain literal would end before it.
    EXPECT_EQ(m.RescueFile(), HostBytes(m.disk, 0, 512) + HostBytes(m.disk, 63 * 512, 512) +
                                  "\x2F" + std::string(1, '\0'));
}

TEST(Zrvopart, AlignedDiskGivesSector2048NotThePartitionRecord) {
    RescueMachine m;
    ASSERT_NO_FATAL_FAILURE(MakeAlignedDisk(m.disk));
    // An older rescue file gives way to the new one.
    images::FileSystem fs;
    // This image replaces the blank one that the constructor made.
    fs.sizeKb = 360;
    fs.files = {{"ZRVO.RES", "old rescue file"}};
    images::MakeFloppyImage(m.floppy, fs);
    {
        TestMachine machine(m.config);
        EXPECT_EQ(machine.Run(Main), kWritten);
    }
    const std::string file = m.RescueFile();
    // Two sectors of 512 bytes and the two CMOS bytes make 1026.
    ASSERT_EQ(file.size(), 1026u);
    EXPECT_EQ(file.substr(0, 512), HostBytes(m.disk, 0, 512));
    // Sector 2048 is byte 1048576, the 1 MiB mark where MakeAlignedDisk put the volume.
    EXPECT_EQ(file.substr(512, 512), HostBytes(m.disk, 2048 * 512, 512));
    EXPECT_EQ(file.substr(512 + 510, 2), "\x55\xAA");
    const std::string listing = images::ListDirectory(m.floppy, 0, "");
    // Neither a renamed old copy nor a temporary file may stay behind on the diskette.
    EXPECT_EQ(listing.find("OLD"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("$$$"), std::string::npos) << listing;
}

TEST(Zrvopart, FailuresLeaveNoRescueFile) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; they change the
        // machine through their parameter.
        void (*setUp)(RescueMachine&);
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"NoHardDisk",
         [](RescueMachine& m) {
             // Clearing the entry drops the image path and partition number, so C: becomes a host
             // folder with no partition record to read.
             m.config.drives[2] = {};
             m.config.drives[2].kind = platform::DriveConfig::Kind::Folder;
             m.config.drives[2].path = m.root.path();
         },
         kHardDiskError, "\r\nNo hard disk: the partition record of drive 80h cannot be read.\r\n"},
        {"DriveNotReady",
         [](RescueMachine& m) {
             m.config.drives[0] = {};
             m.config.drives[0].kind = platform::DriveConfig::Kind::EmptyRemovable;
         },
         kDisketteError,
         "\r\nDrive A: is not ready: insert a diskette. ZRVO.RES was not written.\r\n"},
        {"WriteProtected", [](RescueMachine& m) { m.config.drives[0].writeProtected = true; },
         kDisketteError,
         "\r\nThe diskette in drive A: is write-protected. ZRVO.RES was not written.\r\n"},
        {"Full",
         [](RescueMachine& m) {
             // Everything but the root directory taken by one file.
             images::FileSystem fs;
             fs.sizeKb = 360;
             // In the usual 360 KB layout, 720 sectors less 1 boot sector, 4 FAT sectors and 7
             // root directory sectors leave 708, which is exactly 354 KB. The root directory still
             // has room for a name, so the shortage is one of data space.
             fs.files = {{"FILL.BIN", std::string(354 * 1024, 'x')}};
             images::MakeFloppyImage(m.floppy, fs);
         },
         kDisketteError, "\r\nThe diskette in drive A: is full: ZRVO.RES was not written.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RescueMachine m;
        images::HardDisk disk;
        disk.partitions = {{0, 0x06, true, images::FileSystem{}}};
        images::MakeHardDiskImage(m.disk, disk);
        // The change comes after both images exist and before the machine is built from the
        // configuration; a change made later would come too late for its constructor.
        c.setUp(m);
        {
            TestMachine machine(m.config);
            EXPECT_EQ(machine.Run(Main), c.status);
            EXPECT_EQ(machine.Stdout(), c.out);
        }
        // The empty drive has no diskette to look at, so that case is left out here.
        if (m.config.drives[0].kind == platform::DriveConfig::Kind::Image) {
            std::string listing = images::ListDirectory(m.floppy, 0, "");
            EXPECT_EQ(listing.find("ZRVO"), std::string::npos) << listing;
            std::string report;
            // Besides the missing file, the file system itself must be sound; 720 sectors of 512
            // bytes are the whole diskette.
            EXPECT_EQ(images::CheckFileSystem(m.floppy, {0, 720}, report), 0) << report;
        }
    }
}

// Each changing call on A: fails in turn: the diskette holds the old rescue file
// or the whole new one, never a cut one, and the status says which.
TEST(Zrvopart, EveryFailingWriteLeavesTheOldFileOrTheWholeNewOne) {
    // The loop has no fixed end because the number of writes is not written down here. It stops at
    // the first n that the program does not reach: if a run makes 12 writes, round 13 sees 12 and
    // breaks.
    for (long n = 1;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        RescueMachine m;
        images::HardDisk disk;
        disk.partitions = {{0, 0x06, true, images::FileSystem{}}};
        images::MakeHardDiskImage(m.disk, disk);
        images::FileSystem fs;
        fs.sizeKb = 360;
        fs.files = {{"ZRVO.RES", "old rescue file"}};
        images::MakeFloppyImage(m.floppy, fs);
        int status = 0;
        long seen = 0;
        {
            TestMachine machine(m.config);
            // Set after the images are made and the machine is up, so that the preparation is not
            // what fails.
            platform::write_faults::FailWrite(n);
            status = machine.Run(Main);
            // The count is taken before the fault is switched off and while the machine still
            // exists.
            seen = platform::write_faults::WritesSeen();
            platform::write_faults::FailWrite(0);
        }
        const std::string file = m.RescueFile();
        // A failing write does not have to end in a failing status, so the status decides which
        // content to expect: 1026 bytes of new file, or the old text untouched.
        if (status == kWritten)
            EXPECT_EQ(file.size(), 1026u);
        else
            EXPECT_EQ(file, "old rescue file");
        std::string report;
        EXPECT_EQ(images::CheckFileSystem(m.floppy, {0, 720}, report), 0) << report;
        // Fewer writes than n means no fault struck, so this run must have succeeded.
        if (seen < n) {
            EXPECT_EQ(status, kWritten);
            break;
        }
    }
}

TEST(Zrvopart, ArgumentsShowTheUsage) {
    TestMachine machine;
    // The argument text starts with a space, as a DOS command tail does.
    EXPECT_EQ(machine.Run(Main, " /?"), kUsageShown);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix of
    // the output.
    EXPECT_EQ(machine.Stdout().rfind("ZRVOPART makes the rescue file A:\\ZRVO.RES", 0), 0u);
}

}  // namespace
}  // namespace zrvopart
