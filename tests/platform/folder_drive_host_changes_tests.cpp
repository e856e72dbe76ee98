// The folder drive under what a host does beside it: symbolic and hard links,
// directories moved out of the folder during a walk, names turned into pipes,
// links that lead back up the tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "platform/dos.h"
#include "platform/drives/folder_drive.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using zorvo::testing::TempDir;
using zorvo::testing::TestMachine;
namespace fs = std::filesystem;

// Views the characters where they lie, without a copy, so the text must outlive the span. The
// ending zero is not in the view: Bytes("X") is one byte.
std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A host file as it stood at one moment, to be held against a second look later.
struct HostFile {
    std::string bytes;
    mode_t mode = 0;
    timespec mtime{};
    nlink_t links = 0;
};
// Opening the stream follows a symbolic link while lstat does not: for a link the bytes are those
// of the file it leads to, but mode, stamp and link count are the link's own.
HostFile Look(const fs::path& path) {
    HostFile file;
    std::ifstream in(path, std::ios::binary);
    file.bytes.assign(std::istreambuf_iterator<char>(in), {});
    struct stat st {};
    lstat(path.c_str(), &st);
    file.mode = st.st_mode;
    file.mtime = st.st_mtim;
    file.links = st.st_nlink;
    return file;
}
// The link count is not compared, because it may rightly fall: IN.COM starts with two names and
// has one once INNER.COM has become a file of its own. Nanoseconds count, so a rewrite with the
// same bytes still shows.
bool Same(const HostFile& a, const HostFile& b) {
    return a.bytes == b.bytes && a.mode == b.mode && a.mtime.tv_sec == b.mtime.tv_sec &&
           a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// C: holds IN.COM, LNK.COM (a link to IN.COM), HARD.COM (a second name of a file
// outside the folder) and INNER.COM (a second name of IN.COM).
struct LinkedNames {
    TempDir top;
    // Built from top, so it has to be declared after it: members are initialised in the order of
    // declaration.
    fs::path root = top / "root";
    MachineConfig config;

    // Both files are written before the hard links, which need an existing target. The symbolic
    // link holds the bare name IN.COM, which the host resolves from the directory the link stands
    // in.
    LinkedNames() {
        top.Write("outside/secret.com", "SECRET");
        top.Write("root/IN.COM", "keep");
        fs::create_symlink("IN.COM", root / "LNK.COM");
        fs::create_hard_link(top / "outside/secret.com", root / "HARD.COM");
        fs::create_hard_link(root / "IN.COM", root / "INNER.COM");
        // Stamps a second in the past, so that a stamp changed by mistake shows.
        timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        utimensat(AT_FDCWD, (top / "outside/secret.com").c_str(), old, 0);
        config.drives[2].kind = DriveConfig::Kind::Folder;
        config.drives[2].path = root;
        config.start = "C:\\";
    }
};

// Six actions through three names make 18 runs. In each, the DOS name must show the result of the
// action while IN.COM and the outside file stay as they were, so the name has to become a file of
// its own.
TEST(FolderDriveLinks, WritesReachOnlyTheDosNameTheyAreMadeThrough) {
    struct Case {
        const char* what;
        std::function<void(const char* name)> act;
        // What the DOS name holds afterwards, from what it held before.
        std::function<std::string(const std::string&)> after;
    };
    const auto unchanged = [](const std::string& before) { return before; };
    const Case cases[] = {
        {"write at the start",
         [](const char* name) {
             dos::Handle h = 0;
             ASSERT_EQ(dos::Open(name, dos::kOpenReadWrite, h), DosError::None);
             uint16_t count = 0;
             // The write starts at offset 0 and leaves the rest: "keep" becomes "Xeep", "SECRET"
             // becomes "XECRET".
             EXPECT_EQ(dos::Write(h, Bytes("X"), count), DosError::None);
             static_cast<void>(dos::Close(h));
         },
         [](const std::string& before) { return "X" + before.substr(1); }},
        {"create over it",
         [](const char* name) {
             dos::Handle h = 0;
             ASSERT_EQ(dos::Create(name, 0, h), DosError::None);
             uint16_t count = 0;
             static_cast<void>(dos::Write(h, Bytes("new"), count));
             static_cast<void>(dos::Close(h));
         },
         [](const std::string&) { return std::string("new"); }},
        {"cut to nothing",
         [](const char* name) {
             dos::Handle h = 0;
             ASSERT_EQ(dos::Open(name, dos::kOpenWrite, h), DosError::None);
             EXPECT_EQ(dos::SetLength(h, 0), DosError::None);
             static_cast<void>(dos::Close(h));
         },
         [](const std::string&) { return std::string(); }},
        {"made read-only and hidden",
         [](const char* name) {
             // Permission bits belong to the file and not to a name, so a change made through a
             // hard link would show under the other name too, where Same compares the mode.
             EXPECT_EQ(dos::SetAttributes(name, kReadOnly | kHidden), DosError::None);
         },
         unchanged},
        {"stamp set through a handle opened for reading",
         [](const char* name) {
             dos::Handle h = 0;
             ASSERT_EQ(dos::Open(name, dos::kOpenRead, h), DosError::None);
             // The date packs the years since 1980, the month and the day: 12, 5 and 1 give 1 May
             // 1992.
             EXPECT_EQ(dos::SetFileStamp(h, DosStamp{(12 << 9) | (5 << 5) | 1, 0}), DosError::None);
             static_cast<void>(dos::Close(h));
         },
         unchanged},
        {"deleted the way a scanner deletes",
         [](const char* name) {
             static_cast<void>(dos::SetAttributes(name, kArchive));
             dos::Handle h = 0;
             ASSERT_EQ(dos::Create(name, 0, h), DosError::None);
             static_cast<void>(dos::SetLength(h, 0));
             static_cast<void>(dos::Close(h));
             EXPECT_EQ(dos::Delete(name), DosError::None);
         },
         [](const std::string&) { return std::string("<none>"); }},
    };
    for (const Case& c : cases)
        for (const char* name : {"LNK.COM", "HARD.COM", "INNER.COM"}) {
            // A fresh folder for each run, since an action turns a link into a plain file and the
            // next one would no longer meet a link.
            LinkedNames host;
            const HostFile in = Look(host.root / "IN.COM");
            const HostFile secret = Look(host.top / "outside/secret.com");
            const std::string before = Look(host.root / name).bytes;
            {
                // The block ends the machine before the host's files are compared, so whatever it
                // still does on its way out is included. The dos calls name no machine, so the
                // reading back has to happen inside.
                TestMachine m(host.config);
                c.act(name);
                EXPECT_EQ(zorvo::testing::ReadDosFile(name), c.after(before))
                    << c.what << " " << name;
            }
            EXPECT_TRUE(Same(Look(host.root / "IN.COM"), in)) << c.what << " " << name;
            EXPECT_TRUE(Same(Look(host.top / "outside/secret.com"), secret))
                << c.what << " " << name;
            if (fs::exists(fs::symlink_status(host.root / name))) {
                EXPECT_FALSE(fs::is_symlink(host.root / name)) << c.what << " " << name;
                EXPECT_EQ(Look(host.root / name).links, 1u) << c.what << " " << name;
            }
            // Nothing left behind in the folder but the four names.
            std::set<std::string> names;
            for (const auto& item : fs::directory_iterator(host.root))
                names.insert(item.path().filename().string());
            EXPECT_LE(names.size(), 4u) << c.what << " " << name;
        }
}

// Opening for reading and writing is enough to replace the link by a copy; nothing is written. A
// plain copy would carry the stamp of now, which shows on HARD.COM, dated 2001.
TEST(FolderDriveLinks, ACopyMadeForAWriteKeepsWhatDosSawOfTheFile) {
    LinkedNames host;
    TestMachine m(host.config);
    ASSERT_EQ(dos::SetAttributes("IN.COM", kHidden | kArchive), DosError::None);
    for (const char* name : {"LNK.COM", "HARD.COM"}) {
        dos::FindRecord before, after;
        ASSERT_EQ(dos::FindFirst(name, kHidden, before), DosError::None);
        dos::Handle h = 0;
        ASSERT_EQ(dos::Open(name, dos::kOpenReadWrite, h), DosError::None);
        static_cast<void>(dos::Close(h));
        ASSERT_EQ(dos::FindFirst(name, kHidden, after), DosError::None);
        EXPECT_EQ(after.attribute, before.attribute) << name;
        EXPECT_EQ(after.stamp.date, before.stamp.date) << name;
        EXPECT_EQ(after.stamp.time, before.stamp.time) << name;
        EXPECT_EQ(after.size, before.size) << name;
        EXPECT_FALSE(fs::is_symlink(host.root / name));
    }
    EXPECT_EQ(zorvo::testing::ReadDosFile("LNK.COM"), "keep");
    EXPECT_EQ(zorvo::testing::ReadDosFile("HARD.COM"), "SECRET");
}

TEST(FolderDriveLinks, ALinkMovedToAnotherDirectoryTakesItsFileAlong) {
    LinkedNames host;
    host.top.Write("root/SUB/S.COM", "s");
    host.top.Write("root/OTHER/O.COM", "o");
    // From SUB this leads to root/OTHER; the same text in the root would lead to a name beside the
    // root, outside the drive.
    fs::create_symlink("../OTHER", host.root / "SUB/DIRLNK");
    TestMachine m(host.config);
    // The link's text is "IN.COM", which from SUB would mean SUB/IN.COM, a file that is not there.
    // So the move has to put the contents under the new name as a regular file.
    ASSERT_EQ(dos::Rename("LNK.COM", "SUB\\LNK.COM"), DosError::None);
    EXPECT_EQ(zorvo::testing::ReadDosFile("SUB\\LNK.COM"), "keep");
    EXPECT_FALSE(fs::is_symlink(host.root / "SUB/LNK.COM"));
    EXPECT_EQ(Look(host.root / "IN.COM").bytes, "keep");
    // Within its own directory a link keeps what it leads to.
    ASSERT_EQ(dos::Rename("SUB\\DIRLNK", "SUB\\OTHERS"), DosError::None);
    EXPECT_EQ(zorvo::testing::ReadDosFile("SUB\\OTHERS\\O.COM"), "o");
    // Elsewhere it would lead somewhere else: a linked directory stays.
    EXPECT_EQ(dos::Rename("SUB\\OTHERS", "OTHERS"), DosError::AccessDenied);
    EXPECT_TRUE(fs::is_symlink(host.root / "SUB/OTHERS"));
}

// The copy a write needs cannot be finished (the host refuses to let files grow
// past a limit): the name stays the link it was, and nothing is left behind.
TEST(FolderDriveLinks, ACopyThatCannotBeFinishedLeavesTheNameAsItWas) {
    LinkedNames host;
    // Larger than all five limits below, the last of which is a single byte short, so the copy is
    // stopped at its start, on its way or just before its end.
    const std::string big(200'000, 'b');
    host.top.Write("root/BIG.COM", big);
    fs::create_symlink("BIG.COM", host.root / "BIGLNK.COM");
    fs::create_hard_link(host.root / "BIG.COM", host.root / "BIGHARD.COM");
    TestMachine m(host.config);
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default a write past the limit ends the process with this signal; with the signal
    // ignored, the write fails with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    for (rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{65536}, rlim_t{150'000}, rlim_t{199'999}})
        for (const char* name : {"BIGLNK.COM", "BIGHARD.COM"}) {
            struct rlimit capped = saved;
            capped.rlim_cur = limit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
            dos::Handle h = 0;
            // The limit holds for this one call and is lifted before the checks. Open itself has
            // to fail, so the copy must be made at the opening and not at the first write.
            DosError opened = dos::Open(name, dos::kOpenReadWrite, h);
            setrlimit(RLIMIT_FSIZE, &saved);
            EXPECT_TRUE(Failed(opened)) << limit << " " << name;
            if (!Failed(opened))
                static_cast<void>(dos::Close(h));
            EXPECT_EQ(Look(host.root / "BIG.COM").bytes, big);
            EXPECT_EQ(Look(host.root / "BIG.COM").links, 2u);
            EXPECT_TRUE(fs::is_symlink(host.root / "BIGLNK.COM"));
            EXPECT_EQ(zorvo::testing::ReadDosFile(name), big.substr(0, 256));
            // Four names from LinkedNames and three added here; an unfinished copy left behind
            // would make eight.
            EXPECT_EQ(std::distance(fs::directory_iterator(host.root), {}), 7) << limit;
        }
    signal(SIGXFSZ, SIG_DFL);
    dos::Handle h = 0;  // with room again, the copy is made
    ASSERT_EQ(dos::Open("BIGLNK.COM", dos::kOpenReadWrite, h), DosError::None);
    static_cast<void>(dos::Close(h));
    EXPECT_FALSE(fs::is_symlink(host.root / "BIGLNK.COM"));
    EXPECT_EQ(Look(host.root / "BIGLNK.COM").bytes, big);
}

// D1 is moved out of the folder while a program stands in it and has listed it.
TEST(FolderDriveMoves, ADirectoryMovedOutOfTheFolderServesNothing) {
    TempDir top;
    for (const char* name : {"A.COM", "B.COM", "C.COM"})
        top.Write(std::string("root/D1/") + name, name);
    fs::create_directories(top / "elsewhere");
    MachineConfig config;
    config.drives[2].kind = DriveConfig::Kind::Folder;
    config.drives[2].path = top / "root";
    config.start = "C:\\";
    TestMachine m(config);
    ASSERT_EQ(dos::ChangeDirectory("D1"), DosError::None);
    dos::FindRecord record;
    ASSERT_EQ(dos::FindFirst("*.COM", 0, record), DosError::None);
    EXPECT_EQ(zorvo::testing::ReadDosFile(record.name), "A.COM");

    fs::rename(top / "root/D1", top / "elsewhere/D1");
    EXPECT_EQ(dos::FindNext(record), DosError::None);  // the search's own listing
    EXPECT_EQ(zorvo::testing::ReadDosFile(record.name), "<none>");
    dos::Handle h = 0;
    EXPECT_TRUE(Failed(dos::Open("C.COM", dos::kOpenReadWrite, h)));
    // C.COM exists in the moved directory and NEW.COM does not: neither cutting an old file nor
    // making a new one may reach the place the directory went to.
    EXPECT_TRUE(Failed(dos::Create("C.COM", 0, h)));
    EXPECT_TRUE(Failed(dos::Create("NEW.COM", 0, h)));
    EXPECT_TRUE(Failed(dos::Delete("B.COM")));
    EXPECT_TRUE(Failed(dos::Rename("B.COM", "Z.COM")));
    EXPECT_TRUE(Failed(dos::SetAttributes("C.COM", kReadOnly)));
    EXPECT_TRUE(Failed(dos::MakeDirectory("SUB")));
    EXPECT_TRUE(Failed(dos::FindFirst("*.*", 0x16, record)));
    // The program can still leave the lost directory, but cannot enter it again.
    EXPECT_EQ(dos::ChangeDirectory(".."), DosError::None);
    EXPECT_TRUE(Failed(dos::ChangeDirectory("D1")));

    for (const char* name : {"A.COM", "B.COM", "C.COM"}) {
        const fs::path moved = top / "elsewhere/D1" / name;
        EXPECT_EQ(Look(moved).bytes, name);
        // The owner's write bit, still set, shows that the refused read-only attribute did not
        // reach the moved file.
        EXPECT_EQ(Look(moved).mode & S_IWUSR, S_IWUSR) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(top / "elsewhere/D1"), {}), 3);
}

TEST(FolderDriveMoves, AFileOpenForWritingIsChangedNoMoreOnceMovedOut) {
    TempDir top;
    top.Write("root/D1/A.COM", "aaaa");
    top.Write("root/D1/B.COM", "bbbb");
    fs::create_directories(top / "elsewhere");
    MachineConfig config;
    config.drives[2].kind = DriveConfig::Kind::Folder;
    config.drives[2].path = top / "root";
    config.start = "C:\\";
    TestMachine m(config);
    dos::Handle a = 0, b = 0, c = 0, r = 0, kept = 0;
    // Renamed through DOS while open: written on under its new name.
    ASSERT_EQ(dos::Create("D1\\OLD.COM", 0, kept), DosError::None);
    ASSERT_EQ(dos::Rename("D1\\OLD.COM", "RENAMED.COM"), DosError::None);
    uint16_t count = 0;
    EXPECT_EQ(dos::Write(kept, Bytes("kept"), count), DosError::None);
    EXPECT_EQ(dos::Close(kept), DosError::None);
    EXPECT_EQ(Look(top / "root/RENAMED.COM").bytes, "kept");
    ASSERT_EQ(dos::Open("D1\\A.COM", dos::kOpenReadWrite, a), DosError::None);
    ASSERT_EQ(dos::Create("D1\\NEW.COM", 0, b), DosError::None);
    // Creating over B.COM empties it while it is still inside the folder, which is why it is found
    // empty at the end.
    ASSERT_EQ(dos::Create("D1\\B.COM", 0, c), DosError::None);
    ASSERT_EQ(dos::Open("D1\\A.COM", dos::kOpenRead, r), DosError::None);
    ASSERT_EQ(dos::Write(a, Bytes("1"), count), DosError::None);
    fs::rename(top / "root/D1", top / "elsewhere/D1");
    for (dos::Handle h : {a, b, c}) {
        // A write may be refused with an error or taken with a count of zero; either way no byte
        // may arrive. Handle a stands at offset 1, so a "2" let through would give "12aa" instead
        // of "1aaa".
        EXPECT_TRUE(Failed(dos::Write(h, Bytes("2"), count)) || count == 0) << h;
        EXPECT_TRUE(Failed(dos::SetLength(h, 0))) << h;
    }
    EXPECT_TRUE(Failed(dos::SetFileStamp(r, DosStamp{(12 << 9) | (5 << 5) | 1, 0})));
    for (dos::Handle h : {a, b, c, r})
        static_cast<void>(dos::Close(h));
    EXPECT_EQ(Look(top / "elsewhere/D1/A.COM").bytes, "1aaa");
    EXPECT_EQ(Look(top / "elsewhere/D1/NEW.COM").bytes, "");
    EXPECT_EQ(Look(top / "elsewhere/D1/B.COM").bytes, "");
}

TEST(FolderDriveMoves, ANameThatIsNoLongerARegularFileIsNeverOpened) {
    TestMachine m;
    const TempDir& c = m.folder('C');
    c.Write("X.COM", "x");
    c.Write("Y.COM", "y");
    dos::FindRecord record;
    // The drive has met both names as regular files before they change, so what it learned from
    // the listing is out of date when they are opened.
    ASSERT_EQ(dos::FindFirst("*.COM", 0, record), DosError::None);  // both listed
    for (const char* name : {"X.COM", "Y.COM"}) {
        fs::remove(c / name);
        // Opening a pipe for reading normally waits until somebody opens the other end, so a plain
        // open of this name would hang the test.
        ASSERT_EQ(mkfifo((c / name).c_str(), 0600), 0);
    }
    dos::Handle h = 0;
    EXPECT_EQ(dos::Open("X.COM", dos::kOpenRead, h), DosError::FileNotFound);
    EXPECT_TRUE(Failed(dos::Open("Y.COM", dos::kOpenReadWrite, h)));
    EXPECT_TRUE(Failed(dos::Create("Y.COM", 0, h)));
    EXPECT_TRUE(fs::is_fifo(c / "X.COM"));
    EXPECT_TRUE(fs::is_fifo(c / "Y.COM"));
}

// Every path a walk of the drive reaches, to a depth no loop-free tree here needs.
void WalkPaths(Drive& drive, const std::string& dir, int depth, std::set<std::string>& seen) {
    std::vector<DirEntry> entries;
    ASSERT_EQ(drive.List(dir, entries), DosError::None) << dir;
    for (const DirEntry& e : entries) {
        if (e.name == "." || e.name == "..")
            continue;
        const std::string path = (dir == "\\" ? dir : dir + "\\") + e.name;
        seen.insert(path);
        // The deepest path expected has three names, so a loop that is shown adds extra paths and
        // fails the comparison, while the depth limit keeps the walk from going on without end.
        if ((e.attributes & kDirectory) && depth < 8)
            WalkPaths(drive, path, depth + 1, seen);
    }
}

TEST(FolderDriveLoops, LinksBackToTheirOwnDirectoryOrAnAncestorAreNotShown) {
    TempDir root;
    root.Write("GAMES/G.COM", "g");
    root.Write("d/F.COM", "f");
    root.Write("A/A.COM", "a");
    root.Write("B/B.COM", "b");
    // This link and the next two lead, in turn, to GAMES itself, to d itself by way of its parent,
    // and to the root.
    fs::create_symlink(".", root / "GAMES/LOOP");
    fs::create_symlink("../d", root / "d/SELF");
    fs::create_symlink("..", root / "d/UP");
    fs::create_symlink("../..", root / "A/TOP");  // outside: never shown
    // Two links that lead into each other's directory.
    fs::create_symlink("../B", root / "A/L");
    // Whether such a link is shown depends on the path walked: \A\L leads to B and is shown, but
    // in it X would lead back to A, already on the path, so \A\L\X is not. \B\X\L is left out in
    // the same way.
    fs::create_symlink("../A", root / "B/X");
    FolderDrive drive(root.path(), DriveConfig{});
    std::set<std::string> seen;
    WalkPaths(drive, "\\", 0, seen);
    const std::set<std::string> expected = {
        "\\A",    "\\A\\A.COM",    "\\A\\L", "\\A\\L\\B.COM", "\\B",     "\\B\\B.COM",
        "\\B\\X", "\\B\\X\\A.COM", "\\D",    "\\D\\F.COM",    "\\GAMES", "\\GAMES\\G.COM",
    };
    EXPECT_EQ(seen, expected);
    DirEntry entry;
    // A path left out of the listing must not be reachable by naming it either.
    for (const char* path : {"\\GAMES\\LOOP", "\\D\\SELF", "\\D\\UP", "\\A\\L\\X", "\\B\\X\\L"})
        EXPECT_EQ(drive.Stat(path, entry), DosError::FileNotFound) << path;
}

}  // namespace
