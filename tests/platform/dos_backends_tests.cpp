// The DOS file services where a folder drive and a FAT image drive must give a
// program the same answers: a disk that is full, stamps set through a handle.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "tests/support/test_machine.h"
#include "tools/images/make_image.h"

namespace platform {
namespace {

using zorvo::testing::TempDir;
using zorvo::testing::TestMachine;

// The room a folder drive has, made small: the host's file size limit (a write
// past it fails with EFBIG instead of raising SIGXFSZ).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

// One machine with drive C: on the backend, and the limit that keeps its disk small.
struct Backend {
    const char* name;
    std::function<std::unique_ptr<TestMachine>(const TempDir&)> make;
    bool limitFiles;  // the folder's room is the file size limit
};

std::unique_ptr<TestMachine> FolderMachine(const TempDir& folder) {
    MachineConfig config;
    config.drives[2].kind = DriveConfig::Kind::Folder;
    config.drives[2].path = folder.path();
    config.start = "C:\\";
    return std::make_unique<TestMachine>(config);
}

std::unique_ptr<TestMachine> FloppyMachine(const TempDir& folder) {
    images::FileSystem fs;
    fs.sizeKb = 360;
    fs.label = "FLOPPY";
    images::MakeFloppyImage(folder / "a.img", fs);
    MachineConfig config;
    config.drives[2].kind = DriveConfig::Kind::Image;
    config.drives[2].path = folder / "a.img";
    config.start = "C:\\";
    return std::make_unique<TestMachine>(config);
}

const Backend kBackends[] = {
    {"folder", FolderMachine, true},
    {"image", FloppyMachine, false},
};

uint32_t LengthOf(dos::Handle h) {
    uint32_t length = 0, position = 0, back = 0;
    static_cast<void>(dos::Seek(h, 0, dos::kSeekCurrent, position));
    static_cast<void>(dos::Seek(h, 0, dos::kSeekEnd, length));
    static_cast<void>(dos::Seek(h, static_cast<int32_t>(position), dos::kSeekSet, back));
    return length;
}

TEST(DosOnBothBackends, FullDiskGivesAShortWriteAndAFailedSetLength) {
    for (const Backend& b : kBackends) {
        TempDir folder;
        auto m = b.make(folder);
        std::optional<FileSizeLimit> limit;
        if (b.limitFiles)
            limit.emplace(300 * 1024);
        dos::Handle h = 0;
        ASSERT_EQ(dos::Create("C:\\FILL.DAT", 0, h), DosError::None) << b.name;
        // Data that does not fit: as much as fits, the count tells the rest.
        std::vector<uint8_t> chunk(32768, 0x5A);
        uint32_t total = 0;
        uint16_t count = 0;
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(dos::Write(h, chunk, count), DosError::None) << b.name;
            total += count;
            if (count < chunk.size())
                break;
        }
        EXPECT_LT(count, chunk.size()) << b.name;
        EXPECT_GT(total, 200u * 1024) << b.name;
        EXPECT_EQ(dos::Write(h, chunk, count), DosError::None) << b.name;
        EXPECT_EQ(count, 0) << b.name;
        // Growing by set length fails as function 40h fails, and the file stays as it was.
        EXPECT_EQ(dos::SetLength(h, total + 100'000), DosError::AccessDenied) << b.name;
        EXPECT_EQ(LengthOf(h), total) << b.name;
        EXPECT_EQ(dos::SetLength(h, 1000), DosError::None) << b.name;
        EXPECT_EQ(LengthOf(h), 1000u) << b.name;
        EXPECT_EQ(dos::Close(h), DosError::None) << b.name;
    }
}

TEST(DosOnBothBackends, StampSetThroughAReadOnlyHandleOfAReadOnlyFile) {
    const DosStamp stamp{static_cast<uint16_t>((12 << 9) | (5 << 5) | 17),
                         static_cast<uint16_t>((8 << 11) | (30 << 5) | 10)};
    for (const Backend& b : kBackends) {
        TempDir folder;
        auto m = b.make(folder);
        dos::Handle h = 0;
        ASSERT_EQ(dos::Create("C:\\LOCKED.COM", kReadOnly, h), DosError::None) << b.name;
        uint16_t count = 0;
        const uint8_t code[] = {0xCD, 0x20};
        ASSERT_EQ(dos::Write(h, code, count), DosError::None) << b.name;
        ASSERT_EQ(dos::Close(h), DosError::None) << b.name;

        ASSERT_EQ(dos::Open("C:\\LOCKED.COM", dos::kOpenRead, h), DosError::None) << b.name;
        EXPECT_EQ(dos::SetFileStamp(h, stamp), DosError::None) << b.name;
        DosStamp seen;
        EXPECT_EQ(dos::GetFileStamp(h, seen), DosError::None) << b.name;
        EXPECT_EQ(seen.date, stamp.date) << b.name;
        EXPECT_EQ(dos::Close(h), DosError::None) << b.name;

        dos::FindRecord found;
        ASSERT_EQ(dos::FindFirst("C:\\LOCKED.COM", 0x27, found), DosError::None) << b.name;
        EXPECT_EQ(found.stamp.date, stamp.date) << b.name;
        EXPECT_EQ(found.stamp.time, stamp.time) << b.name;
        EXPECT_EQ(found.attribute & kReadOnly, kReadOnly) << b.name;
        EXPECT_EQ(found.size, 2u) << b.name;
    }
}

TEST(DosOnBothBackends, StampOnAReadOnlyFolderDriveIsRefused) {
    TempDir folder;
    folder.Write("PROGRAM.COM", "\xCD\x20");
    MachineConfig config;
    config.drives[2].kind = DriveConfig::Kind::Folder;
    config.drives[2].path = folder.path();
    config.drives[2].readOnly = true;
    config.start = "C:\\";
    TestMachine m(config);
    struct stat before {};
    stat((folder / "PROGRAM.COM").c_str(), &before);
    dos::Handle h = 0;
    ASSERT_EQ(dos::Open("C:\\PROGRAM.COM", dos::kOpenRead, h), DosError::None);
    EXPECT_EQ(dos::SetFileStamp(h, DosStamp{0x1821, 0}), DosError::AccessDenied);
    EXPECT_EQ(dos::Close(h), DosError::None);
    struct stat after {};
    stat((folder / "PROGRAM.COM").c_str(), &after);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

// A scanner closes each file and opens it again at once: the reopen reads the
// file as the drive holds it now, whatever the program changed in between.
TEST(DosOnBothBackends, AFileReopenedAtOnceIsTheFileAsItIsNow) {
    const auto put = [](std::string_view path, std::string_view text) {
        dos::Handle h = 0;
        uint16_t count = 0;
        return !Failed(dos::Create(path, 0, h)) &&
               !Failed(dos::Write(h, {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                                  count)) &&
               !Failed(dos::Close(h));
    };
    const auto read = [](std::string_view path) {
        dos::Handle h = 0;
        if (Failed(dos::Open(path, dos::kOpenRead, h)))
            return std::string("<none>");
        char bytes[64] = {};
        uint16_t count = 0;
        static_cast<void>(dos::Read(h, {reinterpret_cast<uint8_t*>(bytes), sizeof bytes}, count));
        static_cast<void>(dos::Close(h));
        return std::string(bytes, count);
    };
    for (const Backend& b : kBackends) {
        TempDir folder;
        auto m = b.make(folder);
        ASSERT_TRUE(put("C:\\A.COM", "one")) << b.name;
        EXPECT_EQ(read("C:\\A.COM"), "one") << b.name;
        EXPECT_EQ(read("A.COM"), "one") << b.name;  // the same file by another name
        ASSERT_TRUE(put("C:\\A.COM", "two")) << b.name;
        EXPECT_EQ(read("C:\\A.COM"), "two") << b.name;
        ASSERT_EQ(dos::Rename("C:\\A.COM", "C:\\B.COM"), DosError::None) << b.name;
        EXPECT_EQ(read("C:\\A.COM"), "<none>") << b.name;
        EXPECT_EQ(read("C:\\B.COM"), "two") << b.name;
        ASSERT_EQ(dos::Delete("C:\\B.COM"), DosError::None) << b.name;
        EXPECT_EQ(read("C:\\B.COM"), "<none>") << b.name;
    }
}

}  // namespace
}  // namespace platform
