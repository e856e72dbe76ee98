// The hardware as programs see it on a running machine: image drives through the
// DOS services, refused images, memory, CMOS, the resident sensor and restart.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/program.h"
#include "platform/sensor.h"
#include "tests/support/test_machine.h"
#include "tools/images/make_image.h"

namespace platform {
namespace {

using zorvo::testing::TempDir;
using zorvo::testing::TestMachine;

// Partitions count from 1. The default 0 means the file system starts at sector 0 of the image, as
// on a diskette; asking for partition 0 of a partitioned disk is refused at start.
DriveConfig ImageDrive(const std::filesystem::path& image, int partition = 0) {
    DriveConfig drive;
    drive.kind = DriveConfig::Kind::Image;
    drive.path = image;
    drive.partition = partition;
    return drive;
}

// A hard disk with one FAT16 partition holding files, as C:.
std::filesystem::path HardDisk(const TempDir& folder, std::vector<images::ImageFile> files,
                               std::vector<std::string> dirs = {}) {
    images::HardDisk disk;
    disk.sizeKb = 8 * 1024;
    images::FileSystem fs;
    fs.fatBits = 16;
    // The cluster count decides the FAT width, and FAT16 needs at least 4085 clusters. The
    // partition has 16384 - 63 = 16321 sectors, so even four sectors per cluster would give only
    // about 4080.
    fs.sectorsPerCluster = 1;
    fs.label = "HARDDISK";
    fs.files = std::move(files);
    fs.directories = std::move(dirs);
    // Size 0 takes the rest of the disk after the 63 sectors in front of the partition. Tests that
    // look into the image from outside therefore use byte offset 63 * 512 = 32256.
    disk.partitions = {{0, 0x06, true, fs}};
    images::MakeHardDiskImage(folder / "hd.img", disk);
    return folder / "hd.img";
}

// The drives array counts from 0 for A:, so index 2 is C:. The DOS calls in these tests that take
// a drive number count from 1 and use 3 for the same drive.
MachineConfig OnDriveC(const std::filesystem::path& image) {
    MachineConfig config;
    config.drives[2] = ImageDrive(image, 1);
    config.start = "C:\\";
    return config;
}

// Starts a machine and ends it again at once, giving the refusal text, or an empty string if it
// started. The machine is gone before the return, so its hold on an image does not outlast the
// call.
std::string Message(const MachineConfig& config) {
    try {
        TestMachine m(config);
    } catch (const MachineError& e) {
        return e.what();
    }
    return "";
}

// Reads the image file from outside while the machine is still running, so data and directory
// entries left in a cache until close or shutdown would fail here.
TEST(ImageDriveOnMachine, DosServicesWriteThroughToTheImage) {
    TempDir folder;
    auto image = HardDisk(folder, {{"README.TXT", "read me\r\n"}});
    TestMachine m(OnDriveC(image));
    dos::Handle h;
    ASSERT_EQ(dos::MakeDirectory("C:\\REPORTS"), DosError::None);
    ASSERT_EQ(dos::Create("C:\\REPORTS\\ZRVO.RPT", 0, h), DosError::None);
    const std::string text = "Scan report\r\n";
    uint16_t count = 0;
    ASSERT_EQ(
        dos::Write(h, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), count),
        DosError::None);
    // Before the close: the file is already on the image.
    EXPECT_EQ(images::ReadFile(image, 63 * 512, "REPORTS\\ZRVO.RPT"), text);
    ASSERT_EQ(dos::Close(h), DosError::None);

    dos::AllocationInfo info;
    ASSERT_EQ(dos::GetAllocationInfo(3, info), DosError::None);
    EXPECT_EQ(info.mediaDescriptor, 0xF8);
    dos::MediaInfo media;
    ASSERT_EQ(dos::GetMediaInfo(3, media), DosError::None);
    EXPECT_EQ(media.serial, 0x1234ABCDu);
    // The field is eight characters padded with spaces and is not taken as zero-terminated, so the
    // length is given; the label field below is read the same way with 11.
    EXPECT_EQ(std::string(media.fileSystem, 8), "FAT16   ");
    dos::FindRecord found;
    ASSERT_EQ(dos::FindFirst("C:\\*.*", kVolumeLabel, found), DosError::None);
    EXPECT_STREQ(found.name, "HARDDISK");
    std::string report;
    // The range is the first sector and the number of sectors, here 63 and 16321. The machine is
    // still up, so the FAT copies and directories must already agree on the image.
    EXPECT_EQ(images::CheckFileSystem(image, {63, 16384 - 63}, report), 0) << report;
}

// FAT keeps the volume label in two places. The test makes them differ and checks that each DOS
// call reads its own one.
TEST(ImageDriveOnMachine, MediaInfoLabelIsTheBootSectorsFindGivesTheRootEntry) {
    TempDir folder;
    auto image = HardDisk(folder, {});
    {
        // A label changed by a tool that rewrote only the root directory entry.
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        // The label field lies 43 bytes into a FAT16 boot sector, so the patch starts at 32256 +
        // 43 = 32299. The root directory entry keeps HARDDISK. The enclosing block closes the
        // stream, so the bytes are in the file before the machine opens it.
        file.seekp(63 * 512 + 43);
        file.write("OLDLABEL   ", 11);
    }
    TestMachine m(OnDriveC(image));
    dos::MediaInfo media;
    ASSERT_EQ(dos::GetMediaInfo(3, media), DosError::None);
    EXPECT_EQ(std::string(media.volumeLabel, 11), "OLDLABEL   ");
    dos::FindRecord found;
    ASSERT_EQ(dos::FindFirst("C:\\*.*", kVolumeLabel, found), DosError::None);
    EXPECT_STREQ(found.name, "HARDDISK");
}

TEST(ImageDriveOnMachine, ReadOnlyImageRaisesTheWriteProtectError) {
    TempDir folder;
    auto image = HardDisk(folder, {});
    MachineConfig config = OnDriveC(image);
    config.drives[2].readOnly = true;
    TestMachine m(config);
    std::vector<CriticalError> errors;
    // Answering Fail ends the call with FailOnInt24. The handler stores what it was given, so the
    // test can also check that one refused create raises one critical error, without retries.
    SetCriticalErrorHandler([&](const CriticalError& e) {
        errors.push_back(e);
        return CriticalAction::Fail;
    });
    dos::Handle h;
    EXPECT_EQ(dos::Create("C:\\NEW.TXT", 0, h), DosError::FailOnInt24);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].drive, 2);
    EXPECT_EQ(errors[0].code, 0);  // write-protect
    std::vector<uint8_t> sector(512);
    // The BIOS path reports write protection by its own status code. Unit 0x80 is the first hard
    // disk, and sectors on a track count from 1, so this aims at the very first sector of the
    // image.
    EXPECT_EQ(bios::DiskWrite(0x80, 0, 0, 1, 1, sector), bios::kDiskWriteProtected);
    // The handler holds a reference to the local errors vector, so it has to be removed before
    // that vector goes away.
    SetCriticalErrorHandler(nullptr);
}

// An ASSERT in a helper leaves only the helper: the failure is recorded, but the calling test goes
// on.
void PutFile(const std::string& path, const std::string& text) {
    dos::Handle h;
    ASSERT_EQ(dos::Create(path, 0, h), DosError::None) << path;
    uint16_t count = 0;
    ASSERT_EQ(
        dos::Write(h, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), count),
        DosError::None);
    ASSERT_EQ(dos::Close(h), DosError::None);
}

// Two names of one image file (a hard link) are one disk with one cache: writes
// through either drive see the other's, and the file system stays whole.
TEST(ImageDriveOnMachine, TwoNamesOfOneImageAreOneDisk) {
    TempDir folder;
    images::FileSystem fs;
    fs.sizeKb = 1440;
    images::MakeFloppyImage(folder / "a.img", fs);
    std::filesystem::create_hard_link(folder / "a.img", folder / "b.img");
    MachineConfig config;
    // The two paths differ as text and neither is a link that resolves to the other, so only the
    // identity of the file itself shows that B: and C: are one disk.
    config.drives[1] = ImageDrive(folder / "a.img");
    config.drives[2] = ImageDrive(folder / "b.img");
    config.start = "C:\\";
    {
        TestMachine m(config);
        // Odd numbers go through B: and even ones through C:, so both drives take turns allocating
        // from one FAT. Each file has its own length and letter, for instance F3 is 3003 times
        // 'd', so clusters given out twice would show up in the contents.
        for (int i = 0; i < 6; ++i) {
            const std::string name = "F" + std::to_string(i) + ".TXT";
            PutFile((i % 2 ? "B:\\" : "C:\\") + name, std::string(3000 + i, 'a' + i));
        }
        // Each step uses what the other drive made: F2 was written through C: and is deleted
        // through B:, and SUB is made through C: and filled through B:. A stale directory or FAT
        // in either drive would break one of them.
        ASSERT_EQ(dos::Delete("B:\\F2.TXT"), DosError::None);
        ASSERT_EQ(dos::MakeDirectory("C:\\SUB"), DosError::None);
        PutFile("B:\\SUB\\G.TXT", "g");
    }
    std::string report;
    // 1440 KB are 2880 sectors of 512 bytes, and a diskette's file system starts at sector 0. The
    // block above has ended the machine by now.
    EXPECT_EQ(images::CheckFileSystem(folder / "a.img", {0, 2880}, report), 0) << report;
    for (int i : {0, 1, 3, 4, 5})
        EXPECT_EQ(images::ReadFile(folder / "a.img", 0, "F" + std::to_string(i) + ".TXT"),
                  std::string(3000 + i, 'a' + i));
    EXPECT_EQ(images::ReadFile(folder / "a.img", 0, "SUB\\G.TXT"), "g");

    // Two partitions of one disk, named through two links, stay one BIOS disk.
    images::HardDisk disk;
    disk.sizeKb = 4096;
    images::FileSystem part;
    part.fatBits = 12;
    // The first partition takes 2048 KB, which is 4096 sectors from sector 63. The second
    // therefore starts at sector 63 + 4096 = 4159 and takes what is left.
    disk.partitions = {{2048, 0x01, true, part}, {0, 0x01, false, part}};
    images::MakeHardDiskImage(folder / "hd.img", disk);
    std::filesystem::create_hard_link(folder / "hd.img", folder / "hd-link.img");
    std::filesystem::create_symlink(folder / "hd.img", folder / "hd-symlink.img");
    // Starts from an empty configuration, so the diskette drives of the first half are not carried
    // over.
    config = MachineConfig{};
    config.drives[2] = ImageDrive(folder / "hd-link.img", 1);
    config.drives[3] = ImageDrive(folder / "hd-symlink.img", 2);
    config.start = "C:\\";
    TestMachine m(config);
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(bios::DiskRead(0x80, 0, 0, 1, 1, sector), 0);
    // If the two links counted as two disks, a second hard disk would answer at unit 0x81.
    EXPECT_NE(bios::DiskRead(0x81, 0, 0, 1, 1, sector), 0);
    PutFile("C:\\ONE.TXT", "one");
    PutFile("D:\\TWO.TXT", "two");
    EXPECT_EQ(images::ReadFile(folder / "hd.img", 63 * 512, "ONE.TXT"), "one");
    EXPECT_EQ(images::ReadFile(folder / "hd.img", (63 + 4096) * 512, "TWO.TXT"), "two");
}

// A machine that may write an image holds it: a second one refuses to start on
// it, a read-only one may look, and once the first ends the image is free.
TEST(ImageDriveOnMachine, AnImageIsOneWritingMachinesAtATime) {
    TempDir folder;
    const MachineConfig config = OnDriveC(HardDisk(folder, {{"A.TXT", "a"}}));
    MachineConfig reader = config;
    reader.drives[2].readOnly = true;
    {
        // Both machines live in one process, so the refusal must work between two machines of the
        // same program and not just between two programs.
        TestMachine first(config);
        EXPECT_EQ(Message(config), (folder / "hd.img").string() +
                                       ": in use by another program (the file is locked)");
        EXPECT_EQ(Message(reader), "");
    }
    EXPECT_EQ(Message(config), "");
}

// Each case gives the exact text, because the message has to tell the user which image is wrong
// and why.
TEST(ImageDriveOnMachine, UnusableImagesAreRefusedAtStart) {
    TempDir folder;
    images::HardDisk disk;
    disk.sizeKb = 4096;
    // With no file system given, a partition gets its table entry and type but no formatting.
    // Partition 1 therefore has a FAT type and still fails as no FAT file system.
    disk.partitions = {{1024, 0x06, true, std::nullopt},
                       {1024, 0x0C, false, std::nullopt},
                       {1024, 0x83, false, std::nullopt}};
    images::MakeHardDiskImage(folder / "raw.img", disk);
    // The last true makes the table entry hold zero sectors in spite of the 1024 asked for, which
    // leads to the "is empty" message instead of "does not exist".
    disk.partitions = {{1024, 0x06, true, std::nullopt, true}};
    images::MakeHardDiskImage(folder / "empty.img", disk);
    images::FileSystem fs;
    fs.sizeKb = 360;
    images::MakeFloppyImage(folder / "floppy.img", fs);
    const std::string raw = (folder / "raw.img").string();

    struct Case {
        DriveConfig drive;
        std::string message;
    };
    // The table has room for four partitions and raw.img uses three, so number 4 is a valid slot
    // with nothing in it. The device is refused for its kind, before its contents matter, since
    // /dev/zero never ends.
    const Case cases[] = {
        {ImageDrive(folder / "raw.img", 1), raw + ": not a FAT file system"},
        {ImageDrive(folder / "raw.img", 2),
         raw + ": partition 2 is FAT32 (type 0Ch), which is not supported"},
        {ImageDrive(folder / "raw.img", 3),
         raw + ": partition 3 is not a FAT partition (type 83h)"},
        {ImageDrive(folder / "raw.img", 4), raw + ": partition 4 does not exist"},
        {ImageDrive(folder / "raw.img", 0),
         raw + ": not a FAT file system (the image has a partition table: set partition = N)"},
        {ImageDrive(folder / "floppy.img", 1),
         (folder / "floppy.img").string() + ": partition 1 does not exist"},
        {ImageDrive(folder / "none.img"),
         (folder / "none.img").string() + ": cannot open: No such file or directory"},
        {ImageDrive(folder / "empty.img", 1),
         (folder / "empty.img").string() + ": partition 1 is empty (0 sectors)"},
        {ImageDrive("/dev/zero"), "/dev/zero: a device or special file, not a plain file"},
    };
    for (const Case& c : cases) {
        MachineConfig config;
        config.drives[2] = c.drive;
        config.start = "C:\\";
        EXPECT_EQ(Message(config), c.message);
    }
}

TEST(ImageDriveOnMachine, ADiskWithoutPartitionRecordIsStillABiosUnit) {
    // A virus wiped the partition record: DOS sees no C:, the BIOS sees the disk.
    TempDir folder;
    const std::filesystem::path image = HardDisk(folder, {{"A.TXT", "a"}});
    std::filesystem::resize_file(image, std::filesystem::file_size(image));
    {
        // Clears just the first 512 bytes. The FAT volume from sector 63 on stays whole, but
        // nothing points to it any more.
        std::fstream wipe(image, std::ios::binary | std::ios::in | std::ios::out);
        wipe.write(std::string(512, '\0').data(), 512);
    }
    MachineConfig config = OnDriveC(image);
    EXPECT_EQ(Message(config), image.string() + ": no partition table (sector 0 lacks 55AAh)");

    TempDir diskette;
    config.drives[0].kind = DriveConfig::Kind::Folder;
    config.drives[0].path = diskette.path();
    // The damaged image stays configured as C:. The start on C: was refused above; with a diskette
    // folder as A: and the start there, the machine comes up.
    config.start = "A:\\";
    TestMachine m(config);
    m.Run([](std::string_view) {
        std::string full;
        EXPECT_EQ(dos::Truename("C:\\A.TXT", full), DosError::InvalidDrive);
        // Filled with 0xEE first, so the zeros expected below must have come from the disk and not
        // from an untouched buffer.
        std::vector<uint8_t> sector(512, 0xEE);
        EXPECT_EQ(bios::DiskRead(0x80, 0, 0, 1, 1, sector), bios::kDiskOk);
        EXPECT_EQ(sector, std::vector<uint8_t>(512, 0));
        return 0;
    });
}

TEST(ImageDriveOnMachine, MachineFileWithImages) {
    TempDir folder;
    // The path returned is not needed, but the file name is: the machine file below names hd.img.
    HardDisk(folder, {{"AUTOEXEC.BAT", "PROMPT $P$G\r\n"}});
    images::FileSystem fs;
    fs.label = "DIST";
    images::MakeFloppyImage(folder / "a.img", fs);
    // The image names are relative and are looked up beside the machine file, not in the directory
    // the test runs in.
    folder.Write("machine.toml",
                 "start = 'C:\\'\n"
                 "[drives]\n"
                 "A = { image = \"a.img\", write_protected = true }\n"
                 "C = { image = \"hd.img\", partition = 1 }\n"
                 "[cmos]\n"
                 "0x19 = 0x2F\n");
    MachineConfig config = LoadMachineFile(folder / "machine.toml");
    TestMachine m(config);
    dos::FindRecord found;
    ASSERT_EQ(dos::FindFirst("A:\\*.*", kVolumeLabel, found), DosError::None);
    EXPECT_STREQ(found.name, "DIST");
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(bios::DiskWrite(0, 0, 0, 1, 1, sector), bios::kDiskWriteProtected);
    EXPECT_EQ(bios::DiskRead(0x80, 0, 0, 1, 1, sector), bios::kDiskOk);
    EXPECT_EQ(bios::ReadCmos(0x19), 0x2F);
    dos::Handle h;
    ASSERT_EQ(dos::Open("C:\\AUTOEXEC.BAT", dos::kOpenRead, h), DosError::None);
    static_cast<void>(dos::Close(h));

    // An image that is no FAT volume stops the machine before anything runs.
    folder.Write("notes.img", std::string(4096, 'n'));
    // 4096 bytes are eight full sectors, so this file passes the size check and fails on its
    // contents. The five bytes written next fail on size alone.
    folder.Write("machine.toml", "[drives]\nA = { image = \"notes.img\" }\n");
    EXPECT_EQ(Message(LoadMachineFile(folder / "machine.toml")),
              (folder / "notes.img").string() + ": not a FAT file system");
    folder.Write("notes.img", "short");
    EXPECT_EQ(
        Message(LoadMachineFile(folder / "machine.toml")),
        (folder / "notes.img").string() + ": too small for a disk image (less than one sector)");
}

TEST(MemoryOnMachine, ChainFromTheListOfListsAndTheMemorySize) {
    TempDir folder;
    auto image = HardDisk(folder, {});
    for (uint16_t kb : {640, 512}) {
        MachineConfig config = OnDriveC(image);
        config.memoryKb = kb;
        TestMachine m(config);
        EXPECT_EQ(bios::MemorySizeKb(), kb);
        dos::Registers regs;
        bios::Int12(regs);
        EXPECT_EQ(regs.ax, kb);
        FarPointer lol = memory::ListOfLists();
        // The word just before the list of lists holds the segment of the first memory block
        // header.
        uint16_t segment = memory::ReadWord({lol.segment, static_cast<uint16_t>(lol.offset - 2)});
        int blocks = 1;
        // A header takes one paragraph: 'M' or, for the last block, 'Z' at offset 0 and the
        // block's size in paragraphs at offset 3. The next header is at segment + size + 1, so
        // 0253h with size 10h leads to 0264h. The limit of 100 stops a broken chain that runs in a
        // circle.
        while (memory::ReadByte({segment, 0}) == 'M' && blocks < 100) {
            segment = static_cast<uint16_t>(segment + memory::ReadWord({segment, 3}) + 1);
            ++blocks;
        }
        EXPECT_EQ(memory::ReadByte({segment, 0}), 'Z');
        EXPECT_GE(blocks, 4);
        // The last block must end exactly at the top of memory. One KB is 64 paragraphs, so 640 KB
        // end at segment A000h and 512 KB at 8000h.
        EXPECT_EQ(segment + memory::ReadWord({segment, 3}) + 1, kb * 64);
    }
}

TEST(MemoryOnMachine, DumpFromTheMachineFile) {
    TempDir folder;
    auto image = HardDisk(folder, {});
    std::vector<uint8_t> dump(memory::kAddressSpace);
    {
        MachineConfig config = OnDriveC(image);
        TestMachine m(config);
        auto view = memory::View();
        // Replaces the full-size buffer with the first 640 KB only, so the dump file holds
        // conventional memory and nothing above it.
        dump.assign(view.begin(), view.begin() + 640 * 1024);
    }
    // Linear address 0x60000 is 6000h:0000h, the byte read back below. The change shows that
    // memory came from the file and was not built afresh.
    dump[0x60000] = 0x42;  // something of its own
    // The stream is a temporary that closes at the end of this statement, so the whole dump is on
    // disk before the machine loads it.
    std::ofstream(folder / "mem.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(dump.data()),
               static_cast<std::streamsize>(dump.size()));
    MachineConfig config = OnDriveC(image);
    config.memoryDump = folder / "mem.bin";
    TestMachine m(config);
    EXPECT_EQ(memory::ReadByte({0x6000, 0}), 0x42);
    FarPointer lol = memory::ListOfLists();
    EXPECT_EQ(memory::ReadWord({lol.segment, static_cast<uint16_t>(lol.offset - 2)}), 0x0253);
    std::vector<uint8_t> wrap(4);
    // Four bytes from two below the top: the first two are the last bytes of the address space,
    // and the other two come from addresses 0 and 1.
    memory::Read(memory::kAddressSpace - 2, wrap);  // the 8086 wraps at 1 MiB
    EXPECT_EQ(wrap[2], memory::View()[0]);
}

TEST(CmosOnMachine, RegistersFromTheMachineFileDefaultZero) {
    TempDir folder;
    MachineConfig config = OnDriveC(HardDisk(folder, {}));
    config.cmos = {{0x19, 0x2F}, {0x1A, 0x00}, {0x10, 0x44}};
    {
        TestMachine m(config);
        EXPECT_EQ(bios::ReadCmos(0x19), 0x2F);
        EXPECT_EQ(bios::ReadCmos(0x1A), 0x00);
        EXPECT_EQ(bios::ReadCmos(0x10), 0x44);
        EXPECT_EQ(bios::ReadCmos(0x30), 0x00);
        // 0x99 without bit 7 is 0x19, so this reads the register set to 0x2F above.
        EXPECT_EQ(bios::ReadCmos(0x99), 0x2F);  // bit 7 of port 70h masks NMI
    }
    // The configuration gets no such masking: 0x80 is refused and not taken as register 0.
    config.cmos = {{0x80, 1}};
    EXPECT_EQ(Message(config), "machine: CMOS register 128 does not exist (0 to 127)");
}

// The private call as the configuration program makes it.
std::optional<uint16_t> QuerySensor() {
    dos::Registers regs;
    // The query rides on the DOS call that gets the break state. Without a sensor DOS answers as
    // usual and leaves DH as the query set it, which does not match the sensor's answer, so the
    // result is nullopt.
    regs.ax = 0x3300;
    regs.dx = kSensorQuery;
    dos::Int21Function33(regs);
    if ((regs.dx >> 8) != kSensorPresent)
        return std::nullopt;
    return regs.bx;
}

void SetSensor(uint16_t word) {
    dos::Registers regs;
    regs.ax = 0x3300;
    regs.bx = word;
    regs.dx = kSensorSet;
    dos::Int21Function33(regs);
    // Setting takes two interrupts. AL goes on to INT 12h as the first call left it, with AH put
    // back to 33h, so an AL of 05h would give AX = 3305h. The order matters, as the second call
    // uses the first one's registers.
    regs.ax = static_cast<uint16_t>(0x3300 | (regs.ax & 0xFF));
    bios::Int12(regs);
}

TEST(SensorOnMachine, AbsentByDefaultDosAnswersBreakState) {
    TempDir folder;
    TestMachine m(OnDriveC(HardDisk(folder, {})));
    // Turned on so that DL must come back as 1, which shows that DOS itself answered.
    dos::SetBreakChecking(true);
    dos::Registers regs;
    regs.ax = 0x3300;
    regs.dx = kSensorQuery;
    dos::Int21Function33(regs);
    EXPECT_EQ(regs.dx, (kSensorQuery & 0xFF00) | 1);  // DH untouched, DL the break state
    // With no sensor resident, the set call must not bring one into being or leave a word for the
    // next query.
    SetSensor(0x1234);
    EXPECT_EQ(QuerySensor(), std::nullopt);
}

TEST(SensorOnMachine, SetWordIsSeenByTheNextProgramRun) {
    TempDir folder;
    MachineConfig config = OnDriveC(HardDisk(folder, {}));
    config.stateFile = folder / "machine.state";
    config.sensorLoaded = true;
    config.sensorWord = 0xFBFF;
    {
        TestMachine m(config);
        EXPECT_EQ(m.Run([](std::string_view) {
            EXPECT_EQ(QuerySensor(), 0xFBFF);
            SetSensor(0x7BFF);
            EXPECT_EQ(QuerySensor(), 0x7BFF);
            return 0;
        }),
                  0);
    }
    {
        // The configuration still says 0xFBFF as in the first run, so the word kept in the state
        // file wins over it.
        TestMachine next(config);
        EXPECT_EQ(QuerySensor(), 0x7BFF);
    }
    // A changed machine file wins over the state kept so far.
    config.sensorWord = 0x0004;
    TestMachine edited(config);
    EXPECT_EQ(QuerySensor(), 0x0004);
}

TEST(SensorOnMachine, RestartBootsWithWhatAutoexecLoads) {
    TempDir folder;
    // The sensor word is the first two bytes of this file, low byte first: 3F 12 reads as 0x123F.
    // The program file below is mere filler, so the word seen after the restart must come from
    // here.
    std::string cfg = std::string("\x3F\x12", 2) + std::string(272, '\0');
    auto image =
        HardDisk(folder, {{"AUTOEXEC.BAT", "@ECHO OFF\r\nCD \\ZRVO\r\nZRVOVT\r\nCD ..\r\n"},
                          {"ZRVO\\ZRVOVT.COM", std::string(100, '\x90')},
                          {"ZRVO\\ZRVOVT.CFG", cfg}});
    MachineConfig config = OnDriveC(image);
    config.stateFile = folder / "machine.state";
    {  // one machine on an image at a time: it holds the image's lock
        TestMachine m(config);
        // The first start of a machine is not a boot: AUTOEXEC.BAT is there, but the sensor stays
        // absent as the configuration says.
        EXPECT_EQ(QuerySensor(), std::nullopt);
        bool after = false;
        EXPECT_EQ(m.Run([&](std::string_view) {
            // Leaves the program at once, so the callback's own return value 1 is lost and Run
            // gives 0. All it leaves behind is the pending restart in the state file.
            bios::Restart();
            after = true;  // never reached
            return 1;
        }),
                  0);
        EXPECT_FALSE(after);
        EXPECT_EQ(ReadStateFile(config.stateFile)->restartPending, true);
        // The next program start is a fresh boot: AUTOEXEC.BAT starts the sensor.
        m.Run([](std::string_view) {
            EXPECT_EQ(QuerySensor(), 0x123F);
            return 0;
        });
        auto record = ReadStateFile(config.stateFile);
        EXPECT_FALSE(record->restartPending);
        EXPECT_TRUE(record->sensorResident);
        // Only the restart carried out counts as a boot; the machine's first start does not.
        EXPECT_EQ(record->boots, 1u);

        // Uninstalled: AUTOEXEC.BAT no longer starts it, and after the next restart it is gone.
        m.Run([](std::string_view) {
            // The file has to go before the restart, because the boot that follows reads
            // AUTOEXEC.BAT to decide what becomes resident.
            EXPECT_EQ(dos::Delete("C:\\AUTOEXEC.BAT"), DosError::None);
            bios::Restart();
            return 0;
        });
    }
    // The restart was still pending when the first machine ended. Being in the state file it
    // outlives that machine, and this start carries it out without any Run, which brings the boot
    // count to 2.
    TestMachine later(config);
    EXPECT_EQ(QuerySensor(), std::nullopt);
    EXPECT_EQ(ReadStateFile(config.stateFile)->boots, 2u);
}

}  // namespace
}  // namespace platform
