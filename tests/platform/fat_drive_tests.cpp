// The FAT image drive against images made by mkfs.fat, sfdisk and mtools: every
// drive service on FAT12 and FAT16, and after each write sequence fsck.fat finds
// nothing and mtools reads back exactly what was written.
#include "platform/drives/fat_drive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "tools/images/make_image.h"

namespace platform {
namespace {

// Puts the drive between two witnesses: a test builds a small image in its own temporary folder,
// mounts the drive on it and calls its services, then checks what the drive reports against what
// outside tools and the raw image bytes say. Disk ties the image file, the place of the volume in
// it and the mounted drive together, and its Mount can be called again to drop what the drive
// remembers. The fixture runs its tests on a floppy and on a hard disk partition. Helpers such as
// Put, ReadAll and Listing turn drive calls into strings that compare easily. The fixed time below
// goes in as the drive's clock, so stamps on new entries are known beforehand.
constexpr DosStamp kNow{(12 << 9) | (3 << 5) | 7,
                        (10 << 11) | (20 << 5) | 15};  // 1992-03-07 10:20:30

// Test data in which a misplaced sector shows. Without the i / 251 term the bytes would repeat
// every 256, since 7 * 256 is 0 modulo 256, and neighbouring sectors would be equal. With it, byte
// 512 is 2 more than byte 0, because 512 / 251 is 2. Different seeds keep the contents of
// different files apart.
std::string Pattern(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + seed * 13 + i / 251) & 0xFF);
    return s;
}

// Reads count bytes from at, or the rest of the file when count reaches past its end. The stream
// is opened anew for each call, so the result is what the image file holds now, not what the drive
// remembers. at must not lie past the end, because the subtraction below is unsigned.
std::string FileBytes(const std::filesystem::path& file, uint64_t at = 0,
                      uint64_t count = UINT64_MAX) {
    std::ifstream in(file, std::ios::binary);
    count = std::min(count, std::filesystem::file_size(file) - at);
    std::string bytes(count, '\0');
    in.seekg(static_cast<std::streamoff>(at));
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes;
}

// On the floppy the volume starts at sector 0 of the image; on the hard disk it lies in a
// partition further on. Running a test on both shows up code that mixes sectors of the volume with
// sectors of the image.
enum class Kind { Floppy12, HardDisk16 };

// Owns a folder named after the running test and removes it with everything in it when destroyed.
// It can only be made while a test runs, since the name comes from the current test's info.
class TempFolder {
  public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Names of parameterized tests contain slashes, which would make nested folders.
        // Fat/FatDriveTest becomes Fat_FatDriveTest, for example.
        for (char& c : name)
            if (c == '/')
                c = '_';
        // The process number keeps apart the folders of the same test running in two processes at
        // once.
        path_ = std::filesystem::temp_directory_path() /
                ("fat_drive_tests_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// An image with one FAT volume, and the drive mounted on it.
struct Disk {
    std::filesystem::path image;
    // Where the volume lies in the image, in sectors.
    images::Extent extent;
    // Null until Mount succeeds, and replaced by each further Mount.
    std::unique_ptr<FatDrive> drive;

    // The volume's first byte in the image, as mtools wants it after "@@". It is widened to 64
    // bits before multiplying, so a large sector number cannot overflow.
    uint64_t Offset() const { return uint64_t{extent.firstSector} * 512; }

    // Mounts the image afresh, with write access unless readOnly is set. Tests call it again after
    // writing, to read from the image alone, and after damaging the image, to start from the
    // damaged bytes.
    void Mount(bool readOnly = false) {
        // The old drive goes before the image is opened again, so no two drives hold the image at
        // once and nothing the old one cached can answer for the new one.
        drive.reset();
        std::string error;
        std::shared_ptr<DiskImage> file = DiskImage::Open(image, !readOnly, error);
        ASSERT_TRUE(file) << error;
        FatDrive::Options options;
        options.readOnly = readOnly;
        // New entries get a fixed stamp, which lets the tests compare whole listing lines.
        options.clock = [] { return kNow; };
        drive =
            FatDrive::Mount(Volume{file, extent.firstSector, extent.sectorCount}, options, error);
        ASSERT_TRUE(drive) << error;
    }

    // fsck.fat's findings, and the drive's own invariants ("" when both are clean).
    std::string Fsck() const {
        std::string report;
        int status = images::CheckFileSystem(image, extent, report);
        // Without a mounted drive only the findings of fsck.fat count.
        std::string broken = drive ? drive->CheckInvariants(true) : "";
        // The tool's report is used only when its status is not 0. The text it prints on a good
        // volume is dropped, so callers can simply compare the result with "".
        return (status == 0 ? "" : report) + (broken.empty() ? "" : "invariant: " + broken);
    }

    // Compares the first two FAT copies byte for byte in the image file. They follow the reserved
    // sectors, one directly after the other, each sectorsPerFat long. The drive must be mounted,
    // because its layout gives the positions.
    bool FatCopiesEqual() const {
        const FatLayout& l = drive->Layout();
        uint64_t fat = Offset() + uint64_t{l.reservedSectors} * 512,
                 size = uint64_t{l.sectorsPerFat} * 512;
        return FileBytes(image, fat, size) == FileBytes(image, fat + size, size);
    }
};

// Makes an image of the given kind holding fs and mounts it writable. fs is taken by value because
// the FAT width is set here to fit the kind, whatever the caller left in it.
Disk MakeDisk(const std::filesystem::path& folder, Kind kind, images::FileSystem fs) {
    Disk disk;
    if (kind == Kind::Floppy12) {
        disk.image = folder / "floppy.img";
        fs.fatBits = 12;
        images::MakeFloppyImage(disk.image, fs);
        // The volume fills the whole floppy, and a kilobyte is two sectors: 1440 KB give 2880
        // sectors.
        disk.extent = {0, fs.sizeKb * 2};
    } else {
        disk.image = folder / "hd.img";
        fs.fatBits = 16;
        images::HardDisk hd;
        // The disk is 64 KB larger than its file system, which leaves space for the partition
        // table in front of the partition.
        hd.sizeKb = fs.sizeKb + 64;
        hd.partitions = {{fs.sizeKb, 0x06, true, fs}};
        // Only one partition is asked for, so its extent is the first in the result.
        disk.extent = images::MakeHardDiskImage(disk.image, hd)[0];
    }
    disk.Mount();
    return disk;
}

// What a listing shows of an entry, in one line.
std::string Show(const DirEntry& e) {
    char line[80];
    // The name is padded to 12 characters, the longest an 8.3 name can be. COMMAND.COM, read-only
    // and archived, 5000 bytes, stamped 1990-04-09 06:03:08, gives "COMMAND.COM  21 5000 1489
    // 3064".
    std::snprintf(line, sizeof line, "%-12s %02X %u %04X %04X", e.name.c_str(), e.attributes,
                  e.size, e.stamp.date, e.stamp.time);
    return line;
}

// The lines keep the order in which List returns the entries, so comparing the whole vector also
// checks directory order.
std::vector<std::string> Listing(Drive& drive, std::string_view dir) {
    std::vector<DirEntry> entries;
    EXPECT_EQ(drive.List(dir, entries), DosError::None) << dir;
    std::vector<std::string> lines;
    for (const DirEntry& e : entries)
        lines.push_back(Show(e));
    return lines;
}

// Reads a whole file in one call. A file that cannot be opened gives "<missing>", whatever the
// error was, so a comparison cannot mistake it for an empty file.
std::string ReadAll(Drive& drive, std::string_view path) {
    std::unique_ptr<DriveFile> file;
    if (drive.OpenFile(path, false, file) != DosError::None)
        return "<missing>";
    std::string data(file->Length(), '\0');
    uint32_t count = 0;
    EXPECT_EQ(
        file->ReadAt(0, std::span(reinterpret_cast<uint8_t*>(data.data()), data.size()), count),
        DosError::None);
    // A short read shortens the result, so the missing bytes show up as a difference instead of
    // passing as zeros.
    data.resize(count);
    return data;
}

// Creates path with contents, written in pieces of at most chunk bytes.
void Put(Drive& drive, std::string_view path, const std::string& contents, size_t chunk = 700) {
    std::unique_ptr<DriveFile> file;
    ASSERT_EQ(drive.CreateFile(path, 0, file), DosError::None) << path;
    // The default piece of 700 bytes is no multiple of the sector size, so writes start and end in
    // the middle of sectors: 1200 bytes go out as 700 and 500. Empty contents skip the loop and
    // leave a file of length 0.
    for (size_t at = 0; at < contents.size(); at += chunk) {
        std::string_view piece = std::string_view(contents).substr(at, chunk);
        uint32_t count = 0;
        ASSERT_EQ(
            file->WriteAt(static_cast<uint32_t>(at),
                          std::span(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()),
                          count),
            DosError::None);
        ASSERT_EQ(count, piece.size());
    }
}

// Returns how many bytes were taken. A write that does not fit on the disk is no error here: it
// returns None with a smaller count, possibly 0, so callers compare the count themselves.
uint32_t Write(DriveFile& file, uint32_t offset, std::string_view data) {
    uint32_t count = 0;
    EXPECT_EQ(
        file.WriteAt(offset, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
                     count),
        DosError::None);
    return count;
}

// The volume that many tests start from: a label, a serial number, a directory with a file in it,
// a file of several clusters and an empty one. The attributes matter to the tests: 0x21 makes
// COMMAND.COM read-only, and 0x27 makes SYS.COM read-only, hidden and system as well.
images::FileSystem SampleFileSystem() {
    images::FileSystem fs;
    fs.sizeKb = 1440;
    fs.label = "ZORVO";
    fs.serial = 0x1A2B3C4D;
    fs.directories = {"DOS"};
    // A file whose date and time are both 0 gets the default stamp, which the tests expect to be
    // 1992-03-07 09:05:02. COMMAND.COM has a stamp of its own, so a mix-up of entries would show.
    fs.files = {
        {"COMMAND.COM", Pattern(5000, 1), 0x21, (10 << 9) | (4 << 5) | 9, (6 << 11) | (3 << 5) | 4},
        {"DOS\\SYS.COM", Pattern(1500, 2), 0x27, 0, 0},
        {"EMPTY.TXT", "", 0x20, 0, 0}};
    return fs;
}

// Gives each test a folder and a way to make disks of the kind it is run for. The disks are locals
// of the test body, so their drives are gone before folder_ removes the images.
class FatDriveTest : public ::testing::TestWithParam<Kind> {
  protected:
    Disk Make(images::FileSystem fs) {
        // A hard disk ignores the size the test asked for. 8 MB are 16384 sectors, and at one
        // sector per cluster that leaves well over 4085 clusters, where 360 or 1440 KB would be
        // too small for FAT16.
        if (GetParam() == Kind::HardDisk16) {
            fs.sizeKb = 8 * 1024;  // FAT16 needs 4085 clusters and more
            fs.sectorsPerCluster = 1;
        }
        return MakeDisk(folder_.Path(), GetParam(), fs);
    }
    TempFolder folder_;
};

// The drive only reads here, so the expected values come from the tools that made the image:
// listings, contents, errors, volume information and free space.
TEST_P(FatDriveTest, ReadsWhatMtoolsWrote) {
    Disk disk = Make(SampleFileSystem());
    Drive& d = *disk.drive;
    // 1992-03-07 09:05:02. The time has steps of two seconds, so its last field is 1.
    const uint16_t dflt = (12 << 9) | (3 << 5) | 7, dfltTime = (9 << 11) | (5 << 5) | 1;
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%04X %04X", dflt, dfltTime);
    EXPECT_EQ(Listing(d, "\\"), (std::vector<std::string>{
                                    "ZORVO        08 0 466E 4B5A",  // mkfs.fat's fixed stamp
                                    std::string("DOS          10 0 ") + stamp,
                                    "COMMAND.COM  21 5000 1489 3064",
                                    std::string("EMPTY.TXT    20 0 ") + stamp,
                                }));
    EXPECT_EQ(Listing(d, "\\DOS"), (std::vector<std::string>{
                                       std::string(".            10 0 ") + stamp,
                                       std::string("..           10 0 ") + stamp,
                                       std::string("SYS.COM      27 1500 ") + stamp,
                                   }));
    EXPECT_EQ(ReadAll(d, "\\COMMAND.COM"), Pattern(5000, 1));
    EXPECT_EQ(ReadAll(d, "\\DOS\\SYS.COM"), Pattern(1500, 2));
    // A read from the middle, across a cluster boundary, and past the end.
    std::unique_ptr<DriveFile> file;
    ASSERT_EQ(d.OpenFile("\\COMMAND.COM", false, file), DosError::None);
    std::vector<uint8_t> buffer(3000);
    uint32_t count = 0;
    // The file has 5000 bytes, so a read of 3000 at 4000 gets the last 1000. Reaching the end is
    // told by the count alone; the result is still None.
    ASSERT_EQ(file->ReadAt(4000, buffer, count), DosError::None);
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 1000), Pattern(5000, 1).substr(4000));

    DirEntry entry;
    EXPECT_EQ(d.Stat("\\DOS\\SYS.COM", entry), DosError::None);
    EXPECT_EQ(Show(entry), std::string("SYS.COM      27 1500 ") + stamp);
    // The error tells which part of the path failed: FileNotFound when only the last name is
    // missing, PathNotFound when something before it is missing or is a file.
    EXPECT_EQ(d.Stat("\\DOS\\NONE.COM", entry), DosError::FileNotFound);
    EXPECT_EQ(d.Stat("\\NODIR\\SYS.COM", entry), DosError::PathNotFound);
    EXPECT_EQ(d.Stat("\\COMMAND.COM\\X", entry), DosError::PathNotFound);
    EXPECT_EQ(d.Stat("\\ZORVO", entry), DosError::FileNotFound);  // the label is no file
    std::vector<DirEntry> entries;
    EXPECT_EQ(d.List("\\COMMAND.COM", entries), DosError::PathNotFound);
    // A directory cannot be opened as a file, not even for reading.
    EXPECT_EQ(d.OpenFile("\\DOS", false, file), DosError::AccessDenied);
    EXPECT_EQ(d.OpenFile("\\COMMAND.COM", true, file), DosError::AccessDenied);  // read-only

    DriveInfo info = d.Info();
    EXPECT_EQ(info.label, "ZORVO");
    EXPECT_EQ(info.serial, 0x1A2B3C4Du);
    EXPECT_EQ(info.bytesPerSector, 512);
    const FatLayout& l = disk.drive->Layout();
    EXPECT_EQ(info.totalClusters, l.clusterCount);
    if (GetParam() == Kind::Floppy12) {
        EXPECT_EQ(info.mediaDescriptor, 0xF0);
        EXPECT_EQ(info.fileSystem, "FAT12   ");
        // A 1440 KB floppy has 2880 sectors. One boot sector, two FATs of 9 and a root directory
        // of 14 leave 2847, with one sector to a cluster.
        EXPECT_EQ(info.totalClusters, 2847u);
    } else {
        EXPECT_EQ(info.mediaDescriptor, 0xF8);
        EXPECT_EQ(info.fileSystem, "FAT16   ");
    }
    // Free space agrees with what mtools counts.
    uint32_t freeClusters = 0;
    EXPECT_EQ(d.FreeClusters(freeClusters), DosError::None);
    std::string listing = images::ListDirectory(disk.image, disk.Offset(), "\\");
    // The number stands on the last line of the listing and has spaces between groups of digits.
    // Cutting at " bytes free", keeping what follows the last line break and dropping the spaces
    // turns "  1 234 567 bytes free" into 1234567.
    std::string free = listing.substr(0, listing.find(" bytes free"));
    free = free.substr(free.find_last_of('\n') + 1);
    free.erase(std::remove(free.begin(), free.end(), ' '), free.end());
    EXPECT_EQ(uint64_t{freeClusters} * l.ClusterBytes(), std::stoull(free));
}

// One write sequence, and what the volume holds afterwards.
struct WriteCase {
    const char* name;
    // Runs on a newly made sample disk. An ASSERT that fails in it ends only these steps, so the
    // test asks afterwards whether one did.
    std::function<void(Drive&)> steps;
    // The paths have no leading backslash; the test adds it when it reads the same file through
    // the drive.
    std::map<std::string, std::string> files;  // path -> contents as mtools reads it
    // Paths that mdir must fail to find afterwards.
    std::vector<std::string> absent;
};

// Each case works on its own disk, so the cases do not depend on one another and can be added in
// any order. None of them may touch COMMAND.COM, which the test reads at the end to see that other
// files were left alone.
const WriteCase kWriteCases[] = {
    {"CreateWritesAcrossClusters",
     [](Drive& d) {
         std::unique_ptr<DriveFile> f;
         ASSERT_EQ(d.CreateFile("\\DATA.BIN", 0, f), DosError::None);
         std::string p = Pattern(9000, 3);
         EXPECT_EQ(Write(*f, 0, std::string_view(p).substr(0, 5000)), 5000u);
         // Overlaps the first write by 1000 bytes and extends the file by 2000, so one call both
         // overwrites and allocates. The last write then begins exactly at the end of the file.
         EXPECT_EQ(Write(*f, 4000, std::string_view(p).substr(4000, 3000)), 3000u);
         EXPECT_EQ(Write(*f, 7000, std::string_view(p).substr(7000)), 2000u);
     },
     {{"DATA.BIN", Pattern(9000, 3)}},
     {}},
    {"GapAndRegrowReadAsZeros",
     [](Drive& d) {
         std::unique_ptr<DriveFile> f;
         ASSERT_EQ(d.CreateFile("\\GAP.BIN", 0, f), DosError::None);
         // Writing one byte at 3000 in an empty file makes it 3001 bytes long, and the 3000 bytes
         // skipped must read as zeros.
         EXPECT_EQ(Write(*f, 3000, "x"), 1u);
         Put(d, "\\CUT.BIN", Pattern(4000, 4));
         ASSERT_EQ(d.OpenFile("\\CUT.BIN", true, f), DosError::None);
         // The sector that holds byte 700 still has old data behind the cut. Growing the file
         // again must not bring it back, so everything from 700 up to the "y" at 3500 is expected
         // to be zero: 2800 bytes.
         EXPECT_EQ(f->SetLength(700), DosError::None);
         EXPECT_EQ(f->SetLength(2600), DosError::None);
         EXPECT_EQ(Write(*f, 3500, "y"), 1u);
     },
     {{"GAP.BIN", std::string(3000, '\0') + "x"},
      {"CUT.BIN", Pattern(4000, 4).substr(0, 700) + std::string(2800, '\0') + "y"}},
     {}},
    {"SetLengthToZeroAndOverwrite",
     [](Drive& d) {
         Put(d, "\\A.TXT", Pattern(3000, 5));
         std::unique_ptr<DriveFile> f;
         ASSERT_EQ(d.OpenFile("\\A.TXT", true, f), DosError::None);
         EXPECT_EQ(f->SetLength(0), DosError::None);
         // Written after A.TXT gave up its clusters, so B.TXT may get them. A.TXT must stay empty
         // all the same.
         Put(d, "\\B.TXT", Pattern(2000, 6));
         Put(d, "\\B.TXT", "short");  // create over an existing file truncates it
     },
     {{"A.TXT", ""}, {"B.TXT", "short"}},
     {}},
    {"RenameWithinAndAcrossDirectories",
     [](Drive& d) {
         ASSERT_EQ(d.MakeDirectory("\\A"), DosError::None);
         ASSERT_EQ(d.MakeDirectory("\\B"), DosError::None);
         Put(d, "\\A\\F.TXT", Pattern(1200, 7));
         Put(d, "\\OLD.TXT", "old");
         // A file may move to another directory under a new name, and its contents must come
         // along.
         EXPECT_EQ(d.Rename("\\A\\F.TXT", "\\B\\G.TXT"), DosError::None);
         EXPECT_EQ(d.Rename("\\OLD.TXT", "\\NEW.TXT"), DosError::None);
         EXPECT_EQ(d.Rename("\\A", "\\C"), DosError::None);
         EXPECT_EQ(d.Rename("\\C", "\\B\\C"), DosError::AccessDenied);  // no moving of directories
         // The target exists, and a rename does not replace it.
         EXPECT_EQ(d.Rename("\\NEW.TXT", "\\B\\G.TXT"), DosError::AccessDenied);
         // A missing source gives FileNotFound, a missing directory in the target PathNotFound.
         EXPECT_EQ(d.Rename("\\MISSING", "\\X"), DosError::FileNotFound);
         EXPECT_EQ(d.Rename("\\NEW.TXT", "\\NODIR\\X"), DosError::PathNotFound);
     },
     {{"B\\G.TXT", Pattern(1200, 7)}, {"NEW.TXT", "old"}},
     {"A\\F.TXT", "OLD.TXT", "A"}},
    {"DeleteFreesAndDirectoriesComeAndGo",
     [](Drive& d) {
         ASSERT_EQ(d.MakeDirectory("\\D1"), DosError::None);
         ASSERT_EQ(d.MakeDirectory("\\D1\\D2"), DosError::None);
         Put(d, "\\D1\\D2\\F.BIN", Pattern(6000, 8));
         // The name is taken already, which gives AccessDenied, while a missing parent directory
         // on the next line gives PathNotFound.
         EXPECT_EQ(d.MakeDirectory("\\D1"), DosError::AccessDenied);
         EXPECT_EQ(d.MakeDirectory("\\NO\\D3"), DosError::PathNotFound);
         EXPECT_EQ(d.RemoveDirectory("\\D1"), DosError::AccessDenied);  // not empty
         // Each call sees only its own kind of entry: removing a file as a directory gives
         // PathNotFound, and deleting a directory as a file gives FileNotFound. Neither may change
         // anything, since F.BIN is deleted properly just below.
         EXPECT_EQ(d.RemoveDirectory("\\D1\\D2\\F.BIN"), DosError::PathNotFound);
         EXPECT_EQ(d.DeleteFile("\\D1\\D2"), DosError::FileNotFound);
         EXPECT_EQ(d.DeleteFile("\\D1\\D2\\F.BIN"), DosError::None);
         EXPECT_EQ(d.DeleteFile("\\D1\\D2\\F.BIN"), DosError::FileNotFound);
         EXPECT_EQ(d.RemoveDirectory("\\D1\\D2"), DosError::None);
         Put(d, "\\D1\\KEEP.TXT", "keep");
     },
     {{"D1\\KEEP.TXT", "keep"}},
     {"D1\\D2"}},
    {"AttributesAndStamps",
     [](Drive& d) {
         Put(d, "\\RO.TXT", "read only");
         // The read-only attribute protects the file from deletion and from being created over,
         // but it does not stop SetAttributes itself.
         EXPECT_EQ(d.SetAttributes("\\RO.TXT", kReadOnly | kHidden), DosError::None);
         EXPECT_EQ(d.DeleteFile("\\RO.TXT"), DosError::AccessDenied);
         std::unique_ptr<DriveFile> f;
         EXPECT_EQ(d.CreateFile("\\RO.TXT", 0, f), DosError::AccessDenied);
         // An attribute change cannot turn a file into a directory.
         EXPECT_EQ(d.SetAttributes("\\RO.TXT", kDirectory), DosError::AccessDenied);
         ASSERT_EQ(d.CreateFile("\\OLD.DAT", kSystem, f), DosError::None);
         // 1990-01-02 03:04:06, set through the open handle before anything is written.
         EXPECT_EQ(f->SetStamp({(10 << 9) | (1 << 5) | 2, (3 << 11) | (4 << 5) | 3}),
                   DosError::None);
         EXPECT_EQ(Write(*f, 0, "stamped"), 7u);  // keeps the stamp that was set
     },
     {{"RO.TXT", "read only"}, {"OLD.DAT", "stamped"}},
     {}},
    {"SubdirectoryGrowsPastItsCluster",
     [](Drive& d) {
         ASSERT_EQ(d.MakeDirectory("\\MANY"), DosError::None);
         // With "." and ".." that makes 152 entries of 32 bytes, 4864 in all. A cluster of 512
         // bytes holds 16 of them, so the directory has to grow to ten clusters.
         for (int i = 0; i < 150; ++i)
             Put(d, "\\MANY\\F" + std::to_string(i) + ".TXT", "file " + std::to_string(i));
         // Frees every second entry, so the directory has holes from its start to near its end
         // while the files between them must stay readable.
         for (int i = 0; i < 150; i += 2)
             ASSERT_EQ(d.DeleteFile("\\MANY\\F" + std::to_string(i) + ".TXT"), DosError::None);
         Put(d, "\\MANY\\REUSED.TXT", "first free slot");
     },
     {{"MANY\\F1.TXT", "file 1"},
      {"MANY\\F149.TXT", "file 149"},
      {"MANY\\REUSED.TXT", "first free slot"}},
     {"MANY\\F0.TXT", "MANY\\F148.TXT"}},
};

// Looks at each result twice: first through the tools while the drive is still mounted, then
// through a drive mounted anew.
TEST_P(FatDriveTest, WriteSequencesLeaveAConsistentImage) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        Disk disk = Make(SampleFileSystem());
        c.steps(*disk.drive);
        // A failed ASSERT in the steps leaves the disk half done, and checking it would only add
        // misleading failures.
        if (::testing::Test::HasFatalFailure())
            return;
        // The drive is neither unmounted nor told to flush before this, so whatever it wrote must
        // be on the image by the time its calls return.
        EXPECT_EQ(disk.Fsck(), "");
        EXPECT_TRUE(disk.FatCopiesEqual());
        for (const auto& [path, contents] : c.files)
            EXPECT_EQ(images::ReadFile(disk.image, disk.Offset(), path), contents) << path;
        for (const std::string& path : c.absent) {
            images::ToolResult r = images::RunTool(
                {"mdir", "-i", disk.image.string() + "@@" + std::to_string(disk.Offset()),
                 "::/" + path});
            // mdir reports a path it cannot find through its exit status.
            EXPECT_NE(r.status, 0) << path << " still there";
        }
        // What was written is on the image, not only in the drive's caches.
        disk.Mount();
        for (const auto& [path, contents] : c.files)
            EXPECT_EQ(ReadAll(*disk.drive, "\\" + path), contents) << path;
        EXPECT_EQ(ReadAll(*disk.drive, "\\COMMAND.COM"), Pattern(5000, 1));
    }
}

// A program killed after any completed call leaves an image that fsck.fat accepts.
TEST_P(FatDriveTest, EveryCompletedCallLeavesAConsistentImage) {
    // The calls below share this disk and the handle f, and each builds on what the ones before it
    // left.
    Disk disk = Make(SampleFileSystem());
    Drive& d = *disk.drive;
    std::unique_ptr<DriveFile> f;
    const std::string data = Pattern(7000, 11);
    // The order matters. The file is moved while f is still open, WORK can only be removed once
    // the file has left it, and the read-only attribute must be cleared before the file can be
    // deleted.
    const std::function<DosError()> calls[] = {
        [&] { return d.MakeDirectory("\\WORK"); },
        [&] { return d.CreateFile("\\WORK\\OUT.BIN", 0, f); },
        [&] {
            uint32_t count;
            return f->WriteAt(0, std::span(reinterpret_cast<const uint8_t*>(data.data()), 5000),
                              count);
        },
        [&] {
            uint32_t count;
            // The file ends at 5000, so this leaves a gap of 4000 bytes and makes it 11000 long.
            // The next call cuts it to 1500, which frees most of its clusters.
            return f->WriteAt(9000, std::span(reinterpret_cast<const uint8_t*>(data.data()), 2000),
                              count);
        },
        [&] { return f->SetLength(1500); },
        [&] {
            return f->SetStamp({(11 << 9) | (5 << 5) | 6, 0});
        },
        [&] { return d.Rename("\\WORK\\OUT.BIN", "\\OUT.BIN"); },
        [&] { return d.SetAttributes("\\OUT.BIN", kReadOnly); },
        [&] { return d.RemoveDirectory("\\WORK"); },
        [&] { return d.SetAttributes("\\OUT.BIN", 0); },
        [&] { return d.DeleteFile("\\OUT.BIN"); },
        [&] { return d.DeleteFile("\\COMMAND.COM"); },  // read-only: refused, nothing changes
    };
    // One result for each call above, matched by position; a call added or removed there needs the
    // same change here.
    const DosError expected[] = {DosError::None, DosError::None, DosError::None,
                                 DosError::None, DosError::None, DosError::None,
                                 DosError::None, DosError::None, DosError::None,
                                 DosError::None, DosError::None, DosError::AccessDenied};
    for (size_t i = 0; i < std::size(calls); ++i) {
        EXPECT_EQ(calls[i](), expected[i]) << "call " << i;
        // Checked after each call and not just at the end, because a later call could hide damage
        // an earlier one left behind.
        EXPECT_EQ(disk.Fsck(), "") << "after call " << i;
    }
    EXPECT_TRUE(disk.FatCopiesEqual());
}

// mdir and mattrib must show what the drive wrote: entry order, sizes, stamps, attributes and the
// new directory's own entries.
TEST_P(FatDriveTest, MtoolsListsEntriesInDirectoryOrderWithStamps) {
    Disk disk = Make(SampleFileSystem());
    Drive& d = *disk.drive;
    Put(d, "\\X.TXT", "x");
    Put(d, "\\Y.TXT", "yy");
    ASSERT_EQ(d.DeleteFile("\\X.TXT"), DosError::None);
    Put(d, "\\Z.TXT", "zzz");  // takes X.TXT's entry
    std::unique_ptr<DriveFile> f;
    ASSERT_EQ(d.OpenFile("\\Y.TXT", true, f), DosError::None);
    EXPECT_EQ(f->SetStamp({(10 << 9) | (1 << 5) | 2, (3 << 11) | (4 << 5) | 3}), DosError::None);
    ASSERT_EQ(d.SetAttributes("\\Z.TXT", kHidden | kArchive), DosError::None);
    ASSERT_EQ(d.MakeDirectory("\\NEW"), DosError::None);
    std::string listing = images::ListDirectory(disk.image, disk.Offset(), "\\");
    // Only the part before the summary is compared, because the free space that follows differs
    // between the floppy and the hard disk.
    EXPECT_EQ(listing.substr(0, listing.find("        6 files")),
              " Volume in drive : is ZORVO      \n"
              " Volume Serial Number is 1A2B-3C4D\n"
              "Directory for ::/\n"
              "\n"
              "DOS          <DIR>     1992-03-07   9:05 \n"
              "COMMAND  COM      5000 1990-04-09   6:03 \n"
              "EMPTY    TXT         0 1992-03-07   9:05 \n"
              "Z        TXT         3 1992-03-07  10:20 \n"
              "Y        TXT         2 1990-01-02   3:04 \n"
              "NEW          <DIR>     1992-03-07  10:20 \n");
    // These are the encoded date and time of the drive's clock: 12 * 512 + 3 * 32 + 7 is 0x1867,
    // and 10 * 2048 + 20 * 32 + 15 is 0x528F. Both dot entries must carry them.
    EXPECT_EQ(Listing(d, "\\NEW"), (std::vector<std::string>{".            10 0 1867 528F",
                                                             "..           10 0 1867 528F"}));
    images::ToolResult attrib = images::RunTool(
        {"mattrib", "-i", disk.image.string() + "@@" + std::to_string(disk.Offset()), "::/Z.TXT",
         "::/COMMAND.COM"});
    EXPECT_EQ(attrib.out, "  A   H      ::/Z.TXT\n  A    R     ::/COMMAND.COM\n");
    EXPECT_EQ(disk.Fsck(), "");
}

// A label is made with CreateFile and the volume label attribute, but it holds no data, and a disk
// takes only one.
TEST_P(FatDriveTest, VolumeLabelIsCreatedOncePerDisk) {
    images::FileSystem fs;
    fs.sizeKb = 360;
    Disk disk = Make(fs);  // no label
    EXPECT_EQ(disk.drive->Info().label, std::nullopt);
    std::unique_ptr<DriveFile> f;
    ASSERT_EQ(disk.drive->CreateFile("\\RESCUE.DSK", kVolumeLabel, f), DosError::None);
    uint32_t count = 0;
    const uint8_t byte = 1;
    EXPECT_EQ(f->WriteAt(0, std::span(&byte, 1), count), DosError::AccessDenied);
    // The label is kept in the 11-character form of a directory entry: the part before the dot is
    // filled with spaces to 8 and the dot disappears.
    EXPECT_EQ(disk.drive->Info().label, "RESCUE  DSK");
    EXPECT_EQ(disk.drive->CreateFile("\\OTHER", kVolumeLabel, f), DosError::AccessDenied);
    std::string listing = images::ListDirectory(disk.image, disk.Offset(), "\\");
    EXPECT_EQ(listing.substr(0, listing.find('\n')), " Volume in drive : is RESCUE  DSK");
    EXPECT_EQ(disk.Fsck(), "");
}

// Length and contents belong to the file, not to the handle. b was opened while the file was empty
// and must still see the 3000 bytes written through a.
TEST_P(FatDriveTest, TwoHandlesOnOneFileSeeEachOthersWrites) {
    Disk disk = Make(SampleFileSystem());
    std::unique_ptr<DriveFile> a, b;
    ASSERT_EQ(disk.drive->CreateFile("\\SHARED.BIN", 0, a), DosError::None);
    ASSERT_EQ(disk.drive->OpenFile("\\SHARED.BIN", false, b), DosError::None);
    EXPECT_EQ(Write(*a, 0, Pattern(3000, 9)), 3000u);
    EXPECT_EQ(b->Length(), 3000u);
    std::vector<uint8_t> buffer(3000);
    uint32_t count = 0;
    EXPECT_EQ(b->ReadAt(0, buffer, count), DosError::None);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), Pattern(3000, 9));
    EXPECT_EQ(b->SetLength(10), DosError::AccessDenied);  // opened for reading
}

TEST_P(FatDriveTest, FullDiskWritesWhatFitsAndStaysConsistent) {
    images::FileSystem fs;
    fs.sizeKb = 360;
    Disk disk = Make(fs);
    Drive& d = *disk.drive;
    uint32_t freeClusters = 0;
    static_cast<void>(d.FreeClusters(freeClusters));
    // A file in the root directory can take all of this, since its entry lies in the fixed root
    // area and costs no cluster.
    const uint32_t room = freeClusters * disk.drive->Layout().ClusterBytes();
    std::unique_ptr<DriveFile> f;
    ASSERT_EQ(d.CreateFile("\\BIG.BIN", 0, f), DosError::None);
    std::string big = Pattern(room + 5000, 10);
    // The 100 bytes skipped at the start take up space too, so room - 100 bytes of data fit. The
    // call succeeds with that smaller count.
    EXPECT_EQ(Write(*f, 100, big), room - 100);
    EXPECT_EQ(f->Length(), room);
    EXPECT_EQ(Write(*f, room, "more"), 0u);
    static_cast<void>(d.FreeClusters(freeClusters));
    EXPECT_EQ(freeClusters, 0u);
    // A new directory needs a cluster for its own entries, and none is left.
    EXPECT_EQ(d.MakeDirectory("\\SUB"), DosError::AccessDenied);
    // Unlike a write, a length that does not fit is refused as a whole, and the file keeps the
    // length it had.
    EXPECT_EQ(f->SetLength(room + 1), DosError::DiskFull);
    EXPECT_EQ(f->Length(), room);
    EXPECT_EQ(disk.Fsck(), "");
    EXPECT_EQ(images::ReadFile(disk.image, disk.Offset(), "BIG.BIN"),
              std::string(100, '\0') + big.substr(0, room - 100));
    // Deleting gives the space back.
    f.reset();
    // The handle has been closed by now. The free space must come back to exactly the room
    // measured at the start.
    ASSERT_EQ(d.DeleteFile("\\BIG.BIN"), DosError::None);
    static_cast<void>(d.FreeClusters(freeClusters));
    EXPECT_EQ(freeClusters * disk.drive->Layout().ClusterBytes(), room);
}

TEST_P(FatDriveTest, FullRootDirectoryRefusesNewEntries) {
    images::FileSystem fs;
    fs.sizeKb = 360;
    // 16 entries of 32 bytes are a single sector. The root directory of FAT12 and FAT16 has a
    // fixed size, so it cannot grow as a subdirectory does.
    fs.rootEntries = 16;
    Disk disk = Make(fs);
    for (int i = 0; i < 16; ++i)
        Put(*disk.drive, "\\R" + std::to_string(i), "");
    std::unique_ptr<DriveFile> f;
    // The files are empty, so there are plenty of free clusters; it is the lack of an entry that
    // stops both calls.
    EXPECT_EQ(disk.drive->CreateFile("\\ONEMORE", 0, f), DosError::AccessDenied);
    EXPECT_EQ(disk.drive->MakeDirectory("\\ONEMORE"), DosError::AccessDenied);
    EXPECT_EQ(disk.Fsck(), "");
}

TEST_P(FatDriveTest, ReadOnlyDriveRefusesEveryWrite) {
    Disk disk = Make(SampleFileSystem());
    // The disk was made and mounted writable first; this swaps in a drive that may only read.
    disk.Mount(true);
    const std::string before = FileBytes(disk.image);
    Drive& d = *disk.drive;
    std::unique_ptr<DriveFile> f;
    EXPECT_EQ(d.CreateFile("\\NEW.TXT", 0, f), DosError::WriteProtect);
    EXPECT_EQ(d.DeleteFile("\\EMPTY.TXT"), DosError::WriteProtect);
    EXPECT_EQ(d.Rename("\\EMPTY.TXT", "\\E.TXT"), DosError::WriteProtect);
    EXPECT_EQ(d.SetAttributes("\\EMPTY.TXT", 0), DosError::WriteProtect);
    EXPECT_EQ(d.MakeDirectory("\\D"), DosError::WriteProtect);
    EXPECT_EQ(d.RemoveDirectory("\\DOS"), DosError::WriteProtect);
    // Opening for writing is allowed for this file on a read-only drive. The refusal comes with
    // each change tried through the handle.
    ASSERT_EQ(d.OpenFile("\\EMPTY.TXT", true, f), DosError::None);
    // Starts at 1 so that the 0 expected below proves that WriteAt set it.
    uint32_t count = 1;
    const uint8_t byte = 'x';
    EXPECT_EQ(f->WriteAt(0, std::span(&byte, 1), count), DosError::WriteProtect);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(f->SetLength(5), DosError::WriteProtect);
    EXPECT_EQ(f->SetStamp({}), DosError::WriteProtect);
    EXPECT_TRUE(d.Info().readOnly);
    // Compares the whole image, so a write anywhere in it would show, not just one in the files
    // named here.
    EXPECT_EQ(FileBytes(disk.image), before);
}

// Renames an entry of the root directory's first sector by editing the image,
// as a BIOS write would (names in their 11-character form).
void RenameInRootSector(const Disk& disk, const char* from, const char* to) {
    const FatLayout& l = disk.drive->Layout();
    // Goes through the DiskImage the drive itself uses, below the file system. The drive is not
    // told which entry changed.
    DiskImage& image = *disk.drive->Image();
    std::vector<uint8_t> root(512);
    // The layout counts sectors from the start of the volume, the image from the start of the
    // disk, so the volume's first sector has to be added.
    ASSERT_TRUE(image.Read(disk.extent.firstSector + l.rootSector, 1, root));
    auto at = std::search(root.begin(), root.end(), from, from + 11);
    ASSERT_NE(at, root.end());
    // Copies exactly 11 bytes, so both names must be given in full, padded with spaces.
    std::copy_n(to, 11, at);
    ASSERT_TRUE(image.Write(disk.extent.firstSector + l.rootSector, root));
}

TEST_P(FatDriveTest, SectorsWrittenBesideTheDriveAreSeen) {
    Disk disk = Make(SampleFileSystem());
    // Makes the drive read the root directory before it is changed, so an answer from an outdated
    // copy would show up below.
    EXPECT_EQ(ReadAll(*disk.drive, "\\EMPTY.TXT"), "");
    RenameInRootSector(disk, "EMPTY   TXT", "FULL    TXT");
    DirEntry entry;
    EXPECT_EQ(disk.drive->Stat("\\EMPTY.TXT", entry), DosError::FileNotFound);
    EXPECT_EQ(disk.drive->Stat("\\FULL.TXT", entry), DosError::None);
}

// A walk opens one directory's files in turn by their whole paths; whatever
// the directories hold by then, a path names what is there now.
TEST_P(FatDriveTest, APathNamesWhatItsDirectoriesHoldNow) {
    // The same path is used before and after its directory is removed, made again and renamed
    // beside the drive. A remembered result of the first lookup would give wrong answers from then
    // on.
    Disk disk = Make(SampleFileSystem());
    Drive& drive = *disk.drive;
    std::unique_ptr<DriveFile> file;
    EXPECT_EQ(ReadAll(drive, "\\DOS\\SYS.COM"), Pattern(1500, 2));
    // SYS.COM starts out read-only and could not be deleted otherwise.
    ASSERT_EQ(drive.SetAttributes("\\DOS\\SYS.COM", kArchive), DosError::None);
    ASSERT_EQ(drive.DeleteFile("\\DOS\\SYS.COM"), DosError::None);
    ASSERT_EQ(drive.RemoveDirectory("\\DOS"), DosError::None);
    EXPECT_EQ(drive.OpenFile("\\DOS\\SYS.COM", false, file), DosError::PathNotFound);
    ASSERT_EQ(drive.MakeDirectory("\\DOS"), DosError::None);
    Put(drive, "\\DOS\\SYS.COM", "new");
    EXPECT_EQ(ReadAll(drive, "\\DOS\\SYS.COM"), "new");

    // Only the name in the root changes; the entry still points at the same cluster, so the file
    // must be found through the new name and no longer through the old one.
    RenameInRootSector(disk, "DOS        ", "OLD        ");
    EXPECT_EQ(drive.OpenFile("\\DOS\\SYS.COM", false, file), DosError::PathNotFound);
    EXPECT_EQ(ReadAll(drive, "\\OLD\\SYS.COM"), "new");
}

// Runs each TEST_P of the fixture for both kinds, including those further down. The name given to
// each kind ends the test's name and so becomes part of its temporary folder.
INSTANTIATE_TEST_SUITE_P(Fat, FatDriveTest, ::testing::Values(Kind::Floppy12, Kind::HardDisk16),
                         [](const auto& info) {
                             return info.param == Kind::Floppy12 ? std::string("Fat12Floppy")
                                                                 : std::string("Fat16Partition");
                         });

// Boot sectors that are no usable FAT12/FAT16 volume are refused with a reason.
// A damaged FAT can leave a directory without a proper cluster chain: its entry
// names no cluster of the volume, or the FAT marks its cluster free. Creating
// files in it is refused, or the directory grows on a chain made whole; the
// image is never corrupted.
TEST_P(FatDriveTest, CreatingInADirectoryWithoutAClusterChain) {
    // What is wrong with SUB: kOutside and kZero change the cluster number in its root entry,
    // while kFreeInFat leaves the entry alone and clears that cluster's FAT entry.
    enum Damage { kOutside, kZero, kFreeInFat };
    struct Case {
        const char* name;
        Damage damage;
        DosError created;  // what creating a file in it gives
    };
    const Case cases[] = {
        {"cluster outside the volume", kOutside, DosError::PathNotFound},
        {"cluster 0 (the root's number)", kZero, DosError::PathNotFound},
        {"cluster marked free in the FAT", kFreeInFat, DosError::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        images::FileSystem fs;
        fs.sizeKb = 1440;
        fs.directories = {"SUB"};
        fs.files = {{"SUB\\OLD.TXT", "old", 0x20, 0, 0}};
        Disk disk = Make(fs);
        const FatLayout layout = disk.drive->Layout();
        // The SUB entry in the root, and its cluster.
        const uint64_t root = disk.Offset() + uint64_t{layout.rootSector} * 512;
        std::string rootBytes = FileBytes(disk.image, root, uint64_t{layout.rootSectors} * 512);
        size_t at = 0;
        // Directory entries are 32 bytes long and begin with the 11-character name.
        while (at < rootBytes.size() && rootBytes.compare(at, 11, "SUB        ") != 0)
            at += 32;
        ASSERT_LT(at, rootBytes.size());
        // The first cluster is stored in bytes 26 and 27 of the entry, low byte first: 34 12 means
        // 0x1234. The casts keep bytes from 0x80 up from turning negative.
        const uint32_t cluster = static_cast<uint8_t>(rootBytes[at + 26]) |
                                 static_cast<uint8_t>(rootBytes[at + 27]) << 8;
        {
            // Opened for reading and writing, which keeps the existing contents. The block closes
            // the stream, so the bytes are in the file before the drive is mounted again.
            std::fstream file(disk.image, std::ios::in | std::ios::out | std::ios::binary);
            if (c.damage == kFreeInFat) {
                // All copies get the same damage, so the free mark is the only thing wrong and the
                // copies still agree.
                for (uint32_t copy = 0; copy < layout.fatCount; ++copy) {
                    const uint64_t fat =
                        disk.Offset() +
                        uint64_t{layout.reservedSectors + copy * layout.sectorsPerFat} * 512;
                    std::string bytes =
                        FileBytes(disk.image, fat, uint64_t{layout.sectorsPerFat} * 512);
                    // A FAT16 entry is two bytes. A FAT12 entry is one and a half and starts at
                    // byte n + n / 2, so it shares a byte with its neighbour, whose half must
                    // survive. Cluster 2 has byte 3 and the low half of byte 4; cluster 3 has the
                    // high half of byte 4 and byte 5.
                    if (layout.fatBits == 16) {
                        bytes[2 * cluster] = bytes[2 * cluster + 1] = 0;
                    } else if (cluster & 1) {
                        bytes[cluster + cluster / 2] &= 0x0F;
                        bytes[cluster + cluster / 2 + 1] = 0;
                    } else {
                        bytes[cluster + cluster / 2] = 0;
                        bytes[cluster + cluster / 2 + 1] &= static_cast<char>(0xF0);
                    }
                    file.seekp(static_cast<std::streamoff>(fat));
                    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                }
            } else {
                // Outside: one past the volume's last cluster number.
                const uint32_t first = c.damage == kZero ? 0 : layout.clusterCount + 2;
                const char value[2] = {static_cast<char>(first & 0xFF),
                                       static_cast<char>(first >> 8)};
                file.seekp(static_cast<std::streamoff>(root + at + 26));
                file.write(value, 2);
            }
        }
        disk.Mount();
        const std::string before = FileBytes(disk.image);
        std::unique_ptr<DriveFile> f;
        EXPECT_EQ(disk.drive->CreateFile("\\SUB\\NEW0.TXT", 0, f), c.created);
        f.reset();
        // A directory that cannot be used refuses new subdirectories as well, and none of the
        // refused calls may have written anything.
        if (Failed(c.created)) {
            EXPECT_EQ(disk.drive->MakeDirectory("\\SUB\\DIR"), DosError::PathNotFound);
            EXPECT_TRUE(FileBytes(disk.image) == before) << "the image changed";
            continue;
        }
        // More files than one cluster of entries holds: the directory grows.
        for (int i = 1; i < 40; ++i)
            Put(*disk.drive, "\\SUB\\NEW" + std::to_string(i) + ".TXT", std::to_string(i));
        disk.Mount();
        std::vector<std::string> listing = Listing(*disk.drive, "\\SUB");
        // "." and "..", OLD.TXT, and NEW0 to NEW39 make 43 entries. At 32 bytes each they need
        // 1376 bytes, which is three clusters of 512.
        EXPECT_EQ(listing.size(), 2u + 1 + 40);
        EXPECT_EQ(ReadAll(*disk.drive, "\\SUB\\OLD.TXT"), "old");
        EXPECT_EQ(ReadAll(*disk.drive, "\\SUB\\NEW39.TXT"), "39");
        EXPECT_EQ(images::ReadFile(disk.image, disk.Offset(), "SUB\\NEW39.TXT"), "39");
        EXPECT_EQ(disk.Fsck(), "");
        EXPECT_TRUE(disk.FatCopiesEqual());
    }
}

// Every path to a file a walk through List reaches, as a walk of DOS's would
// find them; stops (and fails) past a limit, should the tree be endless.
std::vector<std::string> WalkFiles(Drive& drive, const std::string& dir = "\\") {
    std::vector<std::string> files;
    std::function<void(const std::string&)> walk = [&](const std::string& at) {
        std::vector<DirEntry> entries;
        if (drive.List(at, entries) != DosError::None || files.size() > 1000)
            return;
        for (const DirEntry& e : entries) {
            // These lead to the directory itself and to its parent; following them would never
            // end.
            if (e.name == "." || e.name == "..")
                continue;
            std::string path = at == "\\" ? at + e.name : at + "\\" + e.name;
            DirEntry found;
            // Directories are entered only when Stat accepts them. That is what keeps the walk out
            // of entries that loop back, which List still shows.
            if (!(e.attributes & kDirectory))
                files.push_back(path);
            else if (drive.Stat(path, found) == DosError::None)
                walk(path);
        }
    };
    walk(dir);
    return files;
}

// Entries that lead back to their own directory or an ancestor are damaged: they
// are listed but never entered ("path not found"), never removed, and a walk of
// the tree sees every file once.
TEST_P(FatDriveTest, DirectoryEntriesThatLoopBackAreNeverEntered) {
    images::FileSystem fs;
    fs.sizeKb = 1440;
    fs.directories = {"GAMES", "GAMES\\DEEP"};
    fs.files = {{"GAMES\\A.COM", "a", 0x20, 0, 0}, {"GAMES\\DEEP\\B.COM", "b", 0x20, 0, 0}};
    Disk disk = Make(fs);
    // LOOP points back at the directory it lies in, UP at the parent of its directory, so both the
    // direct and the longer loop are covered.
    images::LoopDirectory(disk.image, disk.Offset(), "GAMES\\LOOP", "GAMES");
    images::LoopDirectory(disk.image, disk.Offset(), "GAMES\\DEEP\\UP", "GAMES");
    disk.Mount();
    Drive& d = *disk.drive;
    // DEEP was made before A.COM was copied in, so the walk meets it first. Each file appears once
    // although two entries lead back to GAMES.
    EXPECT_EQ(WalkFiles(d), (std::vector<std::string>{"\\GAMES\\DEEP\\B.COM", "\\GAMES\\A.COM"}));
    for (const char* path : {"\\GAMES\\LOOP", "\\GAMES\\DEEP\\UP"}) {
        SCOPED_TRACE(path);
        const std::string inside = std::string(path) + "\\A.COM";
        DirEntry entry;
        std::vector<DirEntry> entries;
        std::unique_ptr<DriveFile> file;
        EXPECT_EQ(d.Stat(path, entry), DosError::PathNotFound);
        EXPECT_EQ(d.List(path, entries), DosError::PathNotFound);
        EXPECT_EQ(d.OpenFile(inside, false, file), DosError::PathNotFound);
        EXPECT_EQ(d.CreateFile(std::string(path) + "\\NEW.TXT", 0, file), DosError::PathNotFound);
        EXPECT_EQ(d.MakeDirectory(std::string(path) + "\\NEW"), DosError::PathNotFound);
        // Taken right before the removal, since removing such an entry could free the clusters of
        // GAMES, which is still in use.
        const std::string before = FileBytes(disk.image);
        EXPECT_EQ(d.RemoveDirectory(path), DosError::PathNotFound);
        EXPECT_TRUE(FileBytes(disk.image) == before) << "the image changed";
    }
    // The ancestors themselves are whole.
    EXPECT_EQ(ReadAll(d, "\\GAMES\\A.COM"), "a");
    EXPECT_EQ(ReadAll(d, "\\GAMES\\DEEP\\B.COM"), "b");
}

// A FAT that links a directory's last cluster back to its first: the directory
// is read once around, never as long as the volume.
TEST_P(FatDriveTest, AChainThatLoopsIsReadOnceAround) {
    images::FileSystem fs;
    fs.sizeKb = 1440;
    fs.directories = {"SUB"};
    // With the two dot entries there are 22, or 704 bytes: two clusters of 512, so the chain has a
    // link to follow before it returns to its start.
    for (int i = 0; i < 20; ++i)  // more entries than one cluster holds
        fs.files.push_back({"SUB\\F" + std::to_string(i) + ".TXT", std::to_string(i), 0x20, 0, 0});
    Disk disk = Make(fs);
    images::LoopChain(disk.image, disk.Offset(), "SUB");
    disk.Mount();
    // Going round a second time would list the files again and give more than 20.
    EXPECT_EQ(WalkFiles(*disk.drive).size(), 20u);
    // The root and the two clusters of SUB, not a directory as long as the volume.
    EXPECT_LE(disk.drive->CachedDirectoryBytes(), 32u * 1024);
}

// A FAT that marks a file's last cluster free: reading the file changes nothing
// on the image or in the table held, and the cluster is not handed out to a new
// file, which would then share it.
TEST_P(FatDriveTest, AChainEndingInAFreeClusterIsReadWithoutAChange) {
    images::FileSystem fs;
    fs.sizeKb = 1440;
    // 1500 bytes take three clusters of 512, with the last 476 bytes in the one that is marked
    // free below.
    fs.files = {{"DAMAGED.TXT", std::string(1500, 'd'), 0x20, 0, 0}};
    Disk disk = Make(fs);
    images::FreeLastCluster(disk.image, disk.Offset(), "DAMAGED.TXT");
    disk.Mount();
    const std::string before = FileBytes(disk.image);
    EXPECT_EQ(ReadAll(*disk.drive, "\\DAMAGED.TXT"), std::string(1500, 'd'));
    EXPECT_TRUE(FileBytes(disk.image) == before) << "a read changed the image";
    EXPECT_EQ(disk.drive->CheckInvariants(false), "");
    // The new file needs three clusters as well, and by the FAT alone the damaged file's last one
    // looks available. The two files use different letters, so a shared cluster would show in the
    // reads that follow.
    Put(*disk.drive, "\\NEW.TXT", std::string(1500, 'n'));
    EXPECT_EQ(ReadAll(*disk.drive, "\\DAMAGED.TXT"), std::string(1500, 'd'));
    EXPECT_EQ(ReadAll(*disk.drive, "\\NEW.TXT"), std::string(1500, 'n'));
}

// Another program changes the image between two calls: the drive reads it
// again and writes beside the change. When it replaced a file the drive has
// open, the drive stops (MachineError) and leaves the other program's file be.
TEST_P(FatDriveTest, ChangesByAnotherProgramAreReadAgainNotOverwritten) {
    images::FileSystem fs;
    fs.sizeKb = 1440;
    fs.files = {{"OPEN.TXT", "ours", 0x20, 0, 0}};
    Disk disk = Make(fs);
    // Gives the drive a FAT and a root directory of its own to remember before the other program
    // changes them.
    Put(*disk.drive, "\\BEFORE.TXT", "before");
    std::unique_ptr<DriveFile> open;
    ASSERT_EQ(disk.drive->OpenFile("\\OPEN.TXT", true, open), DosError::None);
    const std::filesystem::path added = folder_.Path() / "added.txt";
    // The temporary stream is closed at the end of the statement, so mcopy finds the file
    // complete.
    std::ofstream(added) << std::string(3000, 'm');
    const std::string volume = disk.image.string() + "@@" + std::to_string(disk.Offset());
    ASSERT_EQ(images::RunTool({"mcopy", "-i", volume, added.string(), "::ADDED.TXT"}).status, 0);
    ASSERT_EQ(images::RunTool({"mmd", "-i", volume, "::NEWDIR"}).status, 0);
    // The clusters and entries mcopy and mmd have just taken must be seen as used, or this file
    // would overwrite them.
    Put(*disk.drive, "\\AFTER.TXT", std::string(2000, 'a'));
    EXPECT_EQ(disk.Fsck(), "");
    EXPECT_EQ(images::ReadFile(disk.image, disk.Offset(), "ADDED.TXT"), std::string(3000, 'm'));
    EXPECT_EQ(images::ReadFile(disk.image, disk.Offset(), "AFTER.TXT"), std::string(2000, 'a'));
    EXPECT_EQ(ReadAll(*disk.drive, "\\ADDED.TXT"), std::string(3000, 'm'));
    EXPECT_EQ(Write(*open, 4, " too"), 4u);  // its entry is as the drive left it

    // Replaces OPEN.TXT while the drive has it open, so the handle's idea of the file no longer
    // matches the directory entry.
    ASSERT_EQ(images::RunTool({"mcopy", "-o", "-i", volume, added.string(), "::OPEN.TXT"}).status,
              0);
    const std::string before = FileBytes(disk.image);
    uint32_t count = 0;
    const uint8_t byte = 'x';
    EXPECT_THROW(static_cast<void>(open->WriteAt(0, std::span(&byte, 1), count)), MachineError);
    EXPECT_TRUE(FileBytes(disk.image) == before) << "the image changed";
    EXPECT_EQ(images::ReadFile(disk.image, disk.Offset(), "OPEN.TXT"), std::string(3000, 'm'));
    // Closing the handle must not write either; the image is compared once more below.
    open.reset();
    // After the MachineError the drive accepts no more changes, even to a file the other program
    // never touched.
    EXPECT_EQ(disk.drive->DeleteFile("\\AFTER.TXT"), DosError::WriteFault);  // nothing more
    EXPECT_TRUE(FileBytes(disk.image) == before) << "the image changed";
}

// The invariant check finds what breaks the drive's promises: writes that did
// not reach every FAT copy, a cached directory that is not what the image holds.
TEST_P(FatDriveTest, TheInvariantCheckFindsBrokenPromises) {
    // Changes one byte behind the drive's back and expects the check to name the place.
    images::FileSystem fs;
    fs.sizeKb = 1440;
    fs.files = {{"A.TXT", "a", 0x20, 0, 0}};
    struct Case {
        const char* name;
        bool secondCopy;  // poke the second FAT copy, else the root directory
        const char* found;
    };
    const Case cases[] = {
        {"FAT copies differ", true, "FAT copy 2 differs from the FAT held in sector 0"},
        {"stale directory", false, "cached directory 0 differs from the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Disk disk = Make(fs);
        Put(*disk.drive, "\\B.TXT", "b");
        // Nothing is wrong yet, so what the check finds below can only come from the changed byte.
        ASSERT_EQ(disk.drive->CheckInvariants(true), "");
        const FatLayout& l = disk.drive->Layout();
        // The second FAT copy begins one FAT length after the first, which follows the reserved
        // sectors.
        const uint32_t sector = c.secondCopy ? l.reservedSectors + l.sectorsPerFat : l.rootSector;
        std::fstream file(disk.image, std::ios::in | std::ios::out | std::ios::binary);
        // Byte 100 lies in the first sector of either area. In the root directory it falls in the
        // fourth entry, behind those of A.TXT and B.TXT.
        file.seekp(static_cast<std::streamoff>(disk.Offset() + uint64_t{sector} * 512 + 100));
        file.put('\x5A');
        // Closing writes the byte out of the stream's buffer; before that the check could miss it.
        file.close();
        EXPECT_EQ(disk.drive->CheckInvariants(true), c.found);
    }
}

// Damages the boot sector of a good floppy image in one way at a time and checks both that the
// mount gives no drive and that the reason is worded as expected.
TEST(FatDriveMount, RefusesWhatIsNoFatVolume) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"zeros", [](std::string& b) { std::fill(b.begin(), b.begin() + 512, '\0'); },
         "not a FAT file system"},
        {"cluster size 3", [](std::string& b) { b[13] = 3; },
         "damaged boot sector: 3 sectors per cluster"},
        {"no FAT copies", [](std::string& b) { b[16] = 0; }, "damaged boot sector: 0 FAT copies"},
        {"larger than the disk",
         [](std::string& b) {
             // Bytes 19 and 20 hold the number of sectors, low byte first: 0x1000 is 4096, while
             // the 360 KB image has 720.
             b[19] = 0x00;
             b[20] = 0x10;
         },
         "damaged boot sector: 4096 sectors on a disk of 720"},
        {"FAT32 layout",
         [](std::string& b) {
             // A FAT32 boot sector has 0 both for the 16-bit FAT size in bytes 22 and 23 and for
             // the number of root entries in bytes 17 and 18.
             b[22] = b[23] = 0;
             b[17] = b[18] = 0;
         },
         "FAT32 is not supported"},
        {"2048-byte sectors",
         [](std::string& b) {
             // Bytes 11 and 12 hold the sector size, low byte first: 0x0800 is 2048.
             b[11] = 0;
             b[12] = 8;
         },
         "sectors of 2048 bytes are not supported"},
    };
    images::FileSystem fs;
    fs.sizeKb = 360;
    images::MakeFloppyImage(folder.Path() / "good.img", fs);
    const std::string good = FileBytes(folder.Path() / "good.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the good image each time, so the damage of one case does not carry over into
        // the next.
        std::string bytes = good;
        c.damage(bytes);
        std::ofstream(folder.Path() / "bad.img", std::ios::binary) << bytes;
        std::string error;
        std::shared_ptr<DiskImage> image = DiskImage::Open(folder.Path() / "bad.img", true, error);
        // Opening the image must work, so that the refusal comes from the mount.
        ASSERT_TRUE(image);
        EXPECT_EQ(FatDrive::Mount(Volume{image, 0, image->SectorCount()}, {}, error), nullptr);
        EXPECT_EQ(error, c.reason);
    }
    // A real FAT32 volume made by mkfs.fat.
    ASSERT_EQ(images::RunTool(
                  {"mkfs.fat", "-C", "-F", "32", (folder.Path() / "f32.img").string(), "40000"})
                  .status,
              0);
    std::string error;
    std::shared_ptr<DiskImage> image = DiskImage::Open(folder.Path() / "f32.img", true, error);
    EXPECT_EQ(FatDrive::Mount(Volume{image, 0, image->SectorCount()}, {}, error), nullptr);
    EXPECT_EQ(error, "FAT32 is not supported");
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A walk of a disk with many directories holds only the directories in use and
// the recently used, and finds everything as it was written.
TEST(FatDriveCache, AWalkOfManyDirectoriesHoldsFewOfThem) {
    TempFolder folder;
    images::FileSystem fs;
    // 40 MB in clusters of 8 KB are about 5100 clusters, enough for FAT16 in spite of the large
    // clusters.
    fs.sizeKb = 40 * 1024;
    fs.sectorsPerCluster = 16;  // 8 KB clusters: every directory takes 8 KB
    Disk disk = MakeDisk(folder.Path(), Kind::HardDisk16, fs);
    constexpr int kTop = 25, kSub = 25;  // 650 directories, 5.1 MB of them
    for (int t = 0; t < kTop; ++t) {
        std::string top = "\\T" + std::to_string(t);
        ASSERT_EQ(disk.drive->MakeDirectory(top), DosError::None);
        for (int s = 0; s < kSub; ++s) {
            std::string sub = top + "\\S" + std::to_string(s);
            ASSERT_EQ(disk.drive->MakeDirectory(sub), DosError::None);
            // Each file contains the path of its own directory, so the walk can tell when a read
            // ends up in the wrong one.
            Put(*disk.drive, sub + "\\F.COM", sub);
        }
    }
    // Begins with an empty cache, so the sizes measured come from the walk and not from creating
    // the tree.
    disk.Mount();
    size_t most = 0;
    int files = 0;
    std::function<void(const std::string&)> walk = [&](const std::string& dir) {
        std::vector<DirEntry> entries;
        ASSERT_EQ(disk.drive->List(dir, entries), DosError::None) << dir;
        for (const DirEntry& e : entries) {
            if (e.name == "." || e.name == "..")
                continue;
            std::string path = dir == "\\" ? dir + e.name : dir + "\\" + e.name;
            if (e.attributes & kDirectory) {
                walk(path);
                continue;
            }
            // Dropping the 6 characters of "\F.COM" leaves the directory's path, which is what was
            // written: "\T3\S4\F.COM" must contain "\T3\S4".
            EXPECT_EQ(ReadAll(*disk.drive, path), path.substr(0, path.size() - 6));
            ++files;
            // Sampled after every file, because the limit has to hold throughout the walk and not
            // just at its end.
            most = std::max(most, disk.drive->CachedDirectoryBytes());
        }
    };
    walk("\\");
    EXPECT_EQ(files, kTop * kSub);
    // The limit is 1 MB plus 16 directories of 8 KB, 1179648 bytes in all, against more than 5 MB
    // for the whole tree. Counted in directories that is 128 + 16 = 144 of 650.
    EXPECT_LE(most, (1u << 20) + 16u * 8 * 1024);
    EXPECT_LE(disk.drive->CachedDirectories(), (1u << 20) / (8 * 1024) + 16);
}

}  // namespace
}  // namespace platform
