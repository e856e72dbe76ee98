// The host folder drive: confinement, 8.3 names and aliases, DOS attributes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "platform/dos.h"
#include "platform/drives/folder_drive.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using zorvo::testing::TempDir;
using zorvo::testing::TestMachine;
namespace fs = std::filesystem;

// Names come in the order the drive finds them, each followed by a space; when nothing matches,
// the result is empty.
std::string FindAll(std::string_view spec, uint8_t mask) {
    dos::FindRecord record;
    std::string names;
    for (DosError e = dos::FindFirst(spec, mask, record); e == DosError::None;
         e = dos::FindNext(record))
        names += std::string(record.name) + " ";
    return names;
}

// A drive root beside a folder with a secret, and links of every kind.
struct HostileFolder {
    TempDir top;
    fs::path root = top / "root";
    fs::path outside = top / "outside";
    MachineConfig config;

    // UP, SUB/BACK and CHAIN lead to the directory above root; CHAIN gets there through a second
    // link, so checking its first step alone would not catch it. LOOP points to itself and DANGLE
    // to nothing. LINKED.TXT is the one link that ends at a file inside.
    HostileFolder() {
        top.Write("outside/secret.txt", "SECRET");
        top.Write("root/real.txt", "real");
        top.Write("root/SUB/inner.txt", "inner");
        fs::create_symlink("..", root / "UP");
        fs::create_symlink("/etc", root / "ETC");
        fs::create_symlink("../outside/secret.txt", root / "SECRET.TXT");
        fs::create_symlink(outside / "secret.txt", root / "ABS");
        fs::create_symlink("nowhere", root / "DANGLE");
        fs::create_symlink("LOOP", root / "LOOP");
        fs::create_symlink("real.txt", root / "LINKED.TXT");  // inside: followed
        fs::create_symlink("../..", root / "SUB" / "BACK");
        fs::create_symlink("SUB/BACK", root / "CHAIN");
        fs::create_symlink("/", root / "SLASH");
        mkfifo((root / "FIFO").c_str(), 0600);
        config.drives[2].kind = DriveConfig::Kind::Folder;
        config.drives[2].path = root;
        config.start = "C:\\";
    }
};

TEST(FolderDrive, HostilePathsAndLinksNeverLeaveTheFolder) {
    HostileFolder host;
    TestMachine m(host.config);
    const char* hostile[] = {
        "..\\outside\\secret.txt",
        "\\..\\outside\\secret.txt",
        "C:..\\outside\\secret.txt",
        "C:/../outside/secret.txt",
        "SUB\\..\\..\\outside\\secret.txt",
        "SUB/./../../outside/secret.txt",
        "UP\\outside\\secret.txt",
        "UP",
        "ETC\\PASSWD",
        "ETC",
        "SECRET.TXT",
        "ABS",
        "DANGLE",
        "LOOP",
        "SUB\\BACK\\outside\\secret.txt",
        "SUB\\BACK",
        "CHAIN\\outside\\secret.txt",
        "CHAIN",
        "SLASH\\etc\\passwd",
        "/etc/passwd",
        "\\\\server\\share\\x",
        "...\\outside\\secret.txt",
        "....\\x",
        "%2e%2e\\outside\\secret.txt",
        "FIFO",
        "../../../../../../../../etc/passwd",
        "SUB\\..\\..",
        "OUTSIDE\\SECRET.TXT",
        "ROOT\\..\\OUTSIDE\\SECRET.TXT",
    };
    std::vector<std::string> paths(std::begin(hostile), std::end(hostile));
    // The length is given because the zero byte is part of the path. Up to the zero, this path and
    // the next one name a file that exists, so a drive that stopped there would open it and fail
    // the test.
    paths.push_back(std::string("real.txt\0/../x", 14));
    paths.push_back(std::string("SUB\\inner.txt\0", 14));
    for (const std::string& path : paths) {
        dos::Handle h = 0;
        EXPECT_TRUE(Failed(dos::Open(path, dos::kOpenRead, h))) << path;
        EXPECT_TRUE(Failed(dos::ChangeDirectory(path))) << path;
        dos::FindRecord record;
        EXPECT_TRUE(Failed(dos::FindFirst(std::string(path) + "\\*.*", 0x16, record))) << path;
        // Create is allowed to succeed, so its result is not checked. What counts is that the
        // write, the deletes and the attribute change leave the outside folder alone.
        if (dos::Create(path, 0, h) == DosError::None) {
            uint16_t count = 0;
            static_cast<void>(dos::Write(
                h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("X"), 1), count));
            static_cast<void>(dos::Close(h));
        }
        static_cast<void>(dos::Delete(path));
        static_cast<void>(dos::RemoveDirectory(path));
        static_cast<void>(dos::SetAttributes(path, kReadOnly));
    }
    EXPECT_EQ(host.top.Read("outside/secret.txt"), "SECRET");
    EXPECT_EQ(std::distance(fs::directory_iterator(host.outside), fs::directory_iterator()), 1);
    // The link itself is still there: neither replaced by the create nor removed by the delete
    // made through its name.
    EXPECT_TRUE(fs::is_symlink(host.root / "SECRET.TXT"));
    // Only what lies inside is listed; the link that stays inside is followed.
    EXPECT_EQ(FindAll("C:\\*.*", 0x16), "LINKED.TXT REAL.TXT SUB ");
    EXPECT_EQ(FindAll("C:\\SUB\\*.*", 0x16), ". .. INNER.TXT ");
    EXPECT_EQ(zorvo::testing::ReadDosFile("LINKED.TXT"), "real");
}

// Reading follows the link, deleting does not: the name goes and the file it led to stays.
TEST(FolderDrive, DeletingALinkRemovesTheLinkOnly) {
    HostileFolder host;
    TestMachine m(host.config);
    EXPECT_EQ(dos::Delete("LINKED.TXT"), DosError::None);
    EXPECT_FALSE(fs::is_symlink(host.root / "LINKED.TXT"));
    EXPECT_EQ(host.top.Read("root/real.txt"), "real");
}

TEST(FolderDrive, LongNamesAndCaseCollisionsGetStableAliases) {
    TestMachine m;
    const TempDir& c = m.folder('C');
    c.Write("Long File Name.text", "long");
    c.Write("readme.txt", "lower");
    c.Write("README.TXT", "upper");
    c.Write(".hidden", "dot");
    c.Write("a.b.c", "dots");
    // An alias is the name in capitals without spaces and extra dots, cut to six letters, then "~"
    // and a number, with up to three letters of extension: "Long File Name.text" gives
    // LONGFI~1.TEX, "a.b.c" gives AB~1.C. README.TXT is already a DOS name and keeps it, so
    // readme.txt has to take an alias.
    EXPECT_EQ(FindAll("*.*", 0), "AB~1.C HIDDEN~1 LONGFI~1.TEX README.TXT README~1.TXT ");
    EXPECT_EQ(zorvo::testing::ReadDosFile("README.TXT"), "upper");
    EXPECT_EQ(zorvo::testing::ReadDosFile("README~1.TXT"), "lower");
    EXPECT_EQ(zorvo::testing::ReadDosFile("longfi~1.tex"), "long");
    // The alias stays with its file while others come and go.
    fs::remove(c / "README.TXT");
    c.Write("Long File Nail.text", "nail");
    // "Nail" sorts before "Name", yet the older file keeps ~1 and the new one gets ~2. readme.txt
    // keeps README~1.TXT although README.TXT has become free.
    EXPECT_EQ(FindAll("*.*", 0), "AB~1.C HIDDEN~1 LONGFI~1.TEX LONGFI~2.TEX README~1.TXT ");
    EXPECT_EQ(zorvo::testing::ReadDosFile("LONGFI~2.TEX"), "nail");
    EXPECT_EQ(dos::Rename("LONGFI~1.TEX", "SHORT.TXT"), DosError::None);
    EXPECT_EQ(c.Read("SHORT.TXT"), "long");
}

TEST(FolderDrive, FilesCreatedOnTheHostDuringTheRunAreSeen) {
    TestMachine m;
    // The drive has looked at the empty folder before the file appears; a remembered empty listing
    // must not hide it.
    EXPECT_EQ(FindAll("*.*", 0), "");
    m.folder('C').Write("LATE.COM", "x");
    EXPECT_EQ(zorvo::testing::ReadDosFile("LATE.COM"), "x");
    EXPECT_EQ(FindAll("*.*", 0), "LATE.COM ");
}

TEST(FolderDrive, AKeptListingNeverHidesAChange) {
    TestMachine m;
    m.folder('C').Write("A.TXT", "1");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a settled directory
    auto sizes = [] {
        std::string out;
        dos::FindRecord r;
        for (DosError e = dos::FindFirst("*.*", 0, r); e == DosError::None; e = dos::FindNext(r))
            out += std::string(r.name) + "=" + std::to_string(r.size) + " ";
        return out;
    };
    EXPECT_EQ(sizes(), "A.TXT=1 ");
    dos::Handle h = 0;
    ASSERT_EQ(dos::Open("A.TXT", dos::kOpenReadWrite, h), DosError::None);
    uint16_t count = 0;
    // Five bytes written from offset 0 cover the single byte there, so the size goes from 1 to 5,
    // and the listing has to show it before the handle is closed.
    static_cast<void>(dos::Write(
        h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("23456"), 5), count));
    EXPECT_EQ(sizes(), "A.TXT=5 ");  // written through a handle still open
    static_cast<void>(dos::Close(h));
    ASSERT_EQ(dos::SetAttributes("A.TXT", kReadOnly), DosError::None);
    dos::FindRecord r;
    ASSERT_EQ(dos::FindFirst("A.TXT", 0, r), DosError::None);
    // SetAttributes replaces the whole set, so no archive bit is left; a read-only file is found
    // even with a mask of 0.
    EXPECT_EQ(r.attribute, kReadOnly);
    fs::rename(m.folder('C') / "A.TXT", m.folder('C') / "B.TXT");  // behind the drive's back
    EXPECT_EQ(sizes(), "B.TXT=5 ");
}

TEST(FolderDrive, AFileReopenedForReadingIsReadAsItNowIs) {
    // A scanner closes each file and opens it again at once; whatever happened
    // in between through the drive, or on the host a moment before, is read.
    TestMachine m;
    auto& c = m.folder('C');
    c.Write("A.TXT", "one");
    c.Write("B.TXT", "bee");
    auto write = [](std::string_view path, std::string_view text) {
        dos::Handle h = 0;
        ASSERT_EQ(dos::Create(path, 0, h), DosError::None);
        uint16_t count = 0;
        static_cast<void>(
            dos::Write(h, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, count));
        static_cast<void>(dos::Close(h));
    };
    EXPECT_EQ(zorvo::testing::ReadDosFile("A.TXT"), "one");
    // The second read opens the file just after the first one closed it, the moment in which a
    // kept file may be used again. The write that follows must put an end to that.
    EXPECT_EQ(zorvo::testing::ReadDosFile("A.TXT"), "one");
    write("A.TXT", "two");
    EXPECT_EQ(zorvo::testing::ReadDosFile("A.TXT"), "two");

    dos::Handle a = 0, b = 0;  // two closed in turn: the later one is kept
    ASSERT_EQ(dos::Open("A.TXT", dos::kOpenRead, a), DosError::None);
    ASSERT_EQ(dos::Open("B.TXT", dos::kOpenRead, b), DosError::None);
    // Closing B after A must not leave either name answered with the other file's bytes.
    static_cast<void>(dos::Close(a));
    static_cast<void>(dos::Close(b));
    EXPECT_EQ(zorvo::testing::ReadDosFile("A.TXT"), "two");
    EXPECT_EQ(zorvo::testing::ReadDosFile("B.TXT"), "bee");

    // B.TXT was the last file closed. After the rename, and again after the delete, a file kept
    // from such a close must not answer for a name that no longer exists.
    ASSERT_EQ(dos::Rename("B.TXT", "C.TXT"), DosError::None);
    EXPECT_EQ(zorvo::testing::ReadDosFile("B.TXT"), "<none>");
    EXPECT_EQ(zorvo::testing::ReadDosFile("C.TXT"), "bee");
    ASSERT_EQ(dos::Delete("C.TXT"), DosError::None);
    EXPECT_EQ(zorvo::testing::ReadDosFile("C.TXT"), "<none>");

    EXPECT_EQ(zorvo::testing::ReadDosFile("A.TXT"), "two");
    c.Write("NEW.TMP", "three");  // replaced behind the drive's back
    fs::rename(c / "NEW.TMP", c / "A.TXT");
    // The swap happened on the host, without a call to the drive. The new contents are expected
    // after this wait, not at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(zorvo::testing::ReadDosFile("A.TXT"), "three");
}

TEST(FolderDrive, AFileReopenedAtOnceStartsAtItsBeginningWithItsLengthOfNow) {
    // The reopen is served by the file just closed: its handle starts at 0 and
    // its length is asked again, so a file grown on the host in that moment is
    // read whole.
    TestMachine m;
    m.folder('C').Write("A.TXT", "one");
    dos::Handle h = 0;
    ASSERT_EQ(dos::Open("A.TXT", dos::kOpenRead, h), DosError::None);
    uint8_t bytes[16] = {};
    uint16_t count = 0;
    // The buffer has room for 16 bytes, but the file ends after 3. The position is now 3 as well,
    // and the handle opened next must not go on from there.
    ASSERT_EQ(dos::Read(h, bytes, count), DosError::None);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(dos::Close(h), DosError::None);
    {
        // The inner block closes the stream, so the added bytes are in the file before it is
        // opened again.
        std::ofstream grow(m.folder('C') / "A.TXT", std::ios::app | std::ios::binary);
        grow << "two";
    }
    dos::Handle again = 0;
    ASSERT_EQ(dos::Open("A.TXT", dos::kOpenRead, again), DosError::None);
    EXPECT_EQ(again, h);
    uint32_t position = 0;
    ASSERT_EQ(dos::Seek(again, 0, dos::kSeekEnd, position), DosError::None);
    // Three bytes from before and three appended; a remembered length would give 3.
    EXPECT_EQ(position, 6u);
    ASSERT_EQ(dos::Seek(again, 0, dos::kSeekSet, position), DosError::None);
    ASSERT_EQ(dos::Read(again, bytes, count), DosError::None);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), count), "onetwo");
    ASSERT_EQ(dos::Close(again), DosError::None);
    // Opened for writing it is the file as it is, not the one kept.
    ASSERT_EQ(dos::Open("A.TXT", dos::kOpenRead, h), DosError::None);
    ASSERT_EQ(dos::Close(h), DosError::None);
    // The handle closed just before could only read, while this one has to write. Opening does not
    // cut the file: "ONE" replaces the first three bytes of "onetwo" and "two" stays.
    ASSERT_EQ(dos::Open("A.TXT", dos::kOpenReadWrite, h), DosError::None);
    ASSERT_EQ(dos::Write(h, {reinterpret_cast<const uint8_t*>("ONE"), 3}, count), DosError::None);
    ASSERT_EQ(dos::Close(h), DosError::None);
    EXPECT_EQ(zorvo::testing::ReadDosFile("A.TXT"), "ONEtwo");
}

TEST(FolderDrive, DosattribHiddenAndSystemFromTheHost) {
    TestMachine m;
    m.folder('C').Write("IO.SYS", "x");
    // 0x27 is archive 0x20, system 4, hidden 2 and read-only 1. The last is not among the
    // attributes expected below: it is not taken from this value.
    const char* value = "0x27";
    if (setxattr((m.folder('C') / "IO.SYS").c_str(), "user.DOSATTRIB", value, 4, 0) != 0)
        GTEST_SKIP() << "no user extended attributes on this file system";
    uint8_t attributes = 0;
    EXPECT_EQ(dos::GetAttributes("IO.SYS", attributes), DosError::None);
    EXPECT_EQ(attributes, kHidden | kSystem | kArchive);
    ASSERT_EQ(dos::SetAttributes("IO.SYS", kArchive), DosError::None);
    char back[16] = {};
    // At most 15 of the 16 zeroed bytes are filled, so the text is terminated for the comparison.
    ASSERT_GT(getxattr((m.folder('C') / "IO.SYS").c_str(), "user.DOSATTRIB", back, 15), 0);
    EXPECT_STREQ(back, "0x20");
}

TEST(FolderDrive, ReadOnlyDriveRefusesWrites) {
    TempDir folder;
    folder.Write("KEEP.TXT", "keep");
    MachineConfig config;
    config.drives[13].kind = DriveConfig::Kind::Folder;
    config.drives[13].path = folder.path();
    config.drives[13].remote = true;
    config.drives[13].readOnly = true;
    config.start = "N:\\";
    TestMachine m(config);
    dos::Handle h = 0;
    EXPECT_EQ(dos::Create("NEW.TXT", 0, h), DosError::AccessDenied);
    // Opening for writing is refused at once, not at the first write; reading, checked last, still
    // works.
    EXPECT_EQ(dos::Open("KEEP.TXT", dos::kOpenWrite, h), DosError::AccessDenied);
    EXPECT_EQ(dos::Delete("KEEP.TXT"), DosError::AccessDenied);
    EXPECT_EQ(dos::MakeDirectory("D"), DosError::AccessDenied);
    EXPECT_EQ(zorvo::testing::ReadDosFile("KEEP.TXT"), "keep");
}

}  // namespace

// A walk of a tree of many directories (find, open and read each file, descend),
// as a scan makes it, straight on the drive.
struct Walk {
    explicit Walk(Drive& d) : drive(d) {}
    Drive& drive;
    std::function<void()> afterEach = [] {};
    std::map<std::string, std::string> seen;  // DOS path -> the file's bytes

    void Dir(const std::string& dir) {
        // The listing belongs to this call, so the walk can go on even if the drive lets go of the
        // directory while subdirectories are visited.
        std::vector<DirEntry> entries;
        ASSERT_EQ(drive.List(dir, entries), DosError::None) << dir;
        std::string prefix = dir == "\\" ? dir : dir + "\\";
        for (const DirEntry& e : entries) {
            if (e.name == "." || e.name == ".." || (e.attributes & kVolumeLabel))
                continue;
            std::string path = prefix + e.name;
            if (e.attributes & kDirectory) {
                Dir(path);
                continue;
            }
            std::unique_ptr<DriveFile> file;
            ASSERT_EQ(drive.OpenFile(path, false, file), DosError::None) << path;
            std::string bytes(file->Length(), '\0');
            uint32_t count = 0;
            static_cast<void>(file->ReadAt(
                0, std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()), count));
            seen[path] = bytes;
            // The file is still open here, so counts taken in afterEach are those of a walk in
            // progress.
            afterEach();
        }
    }
};

TEST(FolderDrive, AWalkOfManyDirectoriesHoldsFewOfThemAndKeepsItsAliases) {
    TempDir root;
    constexpr int kTop = 40, kSub = 50, kFiles = 4;  // 2,040 directories
    for (int t = 0; t < kTop; ++t)
        for (int s = 0; s < kSub; ++s)
            for (int f = 0; f < kFiles; ++f) {
                char path[32];
                std::snprintf(path, sizeof path, "T%d/s%d/F%d.COM", t, s, f);
                // The contents tell the place: T39, s49 and F3 give 390000 + 4900 + 3 = 394903.
                // With s and f below 100, no two of these files are alike.
                root.Write(path, std::to_string(t * 10000 + s * 100 + f));
            }
    root.Write("LONG/Annual Report 1991.txt", "1991");
    root.Write("LONG/Annual Report 1992.txt", "1992");
    root.Write("LONG/readme.txt", "lower");
    FolderDrive drive(root.path(), DriveConfig{});

    Walk first(drive);
    FolderDrive::CacheCounts most;
    first.afterEach = [&] {
        FolderDrive::CacheCounts now = drive.Cached();
        most.directories = std::max(most.directories, now.directories);
        most.entries = std::max(most.entries, now.entries);
    };
    first.Dir("\\");
    // 40 * 50 * 4 = 8,000 files, and the three in LONG.
    ASSERT_EQ(first.seen.size(), size_t{kTop * kSub * kFiles + 3});
    EXPECT_EQ(first.seen["\\LONG\\ANNUAL~2.TXT"], "1992");
    EXPECT_EQ(first.seen["\\T39\\S49\\F3.COM"], "394903");
    EXPECT_LE(most.directories, 70u);
    // 70 * 2 * 52 = 7,280 entries, where 52 is the 50 subdirectories of a T directory with "." and
    // "..", the largest listing in this tree.
    EXPECT_LE(most.entries, 70u * 2 * (kSub + 2));
    // Of the directories let go of, only a hash of each lower-case name is kept
    // (here the subdirectories'); names that are their own DOS names cost nothing.
    EXPECT_LE(drive.Cached().keptNames, size_t{kTop * kSub + 3});

    // LONG was let go of long ago; meanwhile its first alias's file went and a
    // name that collides with readme.txt came. The names given stay with their files.
    ASSERT_TRUE(fs::remove(root / "LONG/Annual Report 1991.txt"));
    root.Write("LONG/README.TXT", "upper");
    root.Write("LONG/Annual Report 1993.txt", "1993");
    Walk again(drive);
    again.Dir("\\LONG");
    // The report of 1992 keeps ~2 although ~1 is free again. README.TXT still means readme.txt,
    // even though a host file now bears exactly that name.
    EXPECT_EQ(again.seen["\\LONG\\ANNUAL~2.TXT"], "1992");
    EXPECT_EQ(again.seen["\\LONG\\README.TXT"], "lower");
    EXPECT_EQ(again.seen.count("\\LONG\\ANNUAL~1.TXT"), 0u);
    EXPECT_EQ(again.seen.size(), 4u);
    std::string others;  // the new names got aliases of their own
    // Asks that both newcomers have an alias with "~", not which number it carries. The map is
    // sorted by path, so the ANNUAL alias comes before the README one.
    for (const auto& [path, bytes] : again.seen)
        if (path.find('~') != std::string::npos && bytes != "1992")
            others += bytes + " ";
    EXPECT_EQ(others, "1993 upper ");
}

// The caller brings the separator: DirFile(7, "/f.txt") gives the host path "D7/f.txt", and
// "\\F.TXT" makes it a DOS path.
std::string DirFile(int d, std::string_view file) {
    std::string path(1, 'D');
    path += std::to_string(d);
    path += file;
    return path;
}

// A search goes on, and finds files that open, after its directory was let go of.
TEST(FolderDrive, ASearchOutlivesItsDirectoryBeingLetGoOf) {
    TestMachine m;
    // 150 directories are more than twice the 70 that the walk test above allows the drive to
    // hold, so reading them all pushes FIRST out.
    for (int d = 0; d < 150; ++d)
        m.folder('C').Write(DirFile(d, "/f.txt"), std::to_string(d));
    for (int f = 0; f < 5; ++f)
        m.folder('C').Write("FIRST/long name " + std::to_string(f) + ".txt", std::to_string(f));
    dos::FindRecord record;
    ASSERT_EQ(dos::FindFirst("FIRST\\*.*", 0, record), DosError::None);
    std::string names;
    // FindFirst has already filled the record, so the loop starts with None and calls FindNext
    // after the first name has been used.
    for (DosError e = DosError::None; e == DosError::None; e = dos::FindNext(record)) {
        names += std::string(record.name) + "=" +
                 zorvo::testing::ReadDosFile("FIRST\\" + std::string(record.name)) + " ";
        for (int d = 0; d < 150; ++d)  // every other directory, between two finds
            EXPECT_EQ(zorvo::testing::ReadDosFile(DirFile(d, "\\F.TXT")), std::to_string(d));
    }
    // Each alias opens the file it was given to: ~1 holds 0 and ~5 holds 4. For that, the names in
    // the search's listing must still be valid when the directory is read anew.
    EXPECT_EQ(names, "LONGNA~1.TXT=0 LONGNA~2.TXT=1 LONGNA~3.TXT=2 LONGNA~4.TXT=3 LONGNA~5.TXT=4 ");
}
