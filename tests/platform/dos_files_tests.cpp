// The DOS file and directory services on a folder drive.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/dos.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using namespace platform::dos;
using zorvo::testing::TestMachine;

// Runs the file and directory calls on folder drives and checks many results from the other side,
// by reading or writing the host folder behind the drive. Names without a drive or leading
// backslash resolve against the machine's current drive and directory, so the order of steps
// within a test matters. WriteWhole and ReadWhole move a whole file through a handle that they
// open and close themselves. Bytes only views its text without copying it, so the text must
// outlive the call that uses the span.
std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Any failure to open gives the marker text. A failed read ends the loop just as the end of the
// file does, so the caller then gets only what was read before it.
std::string ReadWhole(std::string_view path) {
    Handle h = 0;
    if (Failed(Open(path, kOpenRead, h)))
        return "<no file>";
    std::string out;
    // A buffer this small forces several reads: the 12 bytes of "hello, world" arrive as 7, then
    // 5, then a count of 0 that ends the loop.
    uint8_t buffer[7];
    uint16_t count = 0;
    while (!Failed(Read(h, buffer, count)) && count > 0)
        out.append(reinterpret_cast<char*>(buffer), count);
    static_cast<void>(Close(h));
    return out;
}

// The ASSERT macros need a function returning void, and they leave only this helper: after a
// failure here the calling test still runs on.
void WriteWhole(std::string_view path, std::string_view text) {
    Handle h = 0;
    ASSERT_EQ(Create(path, 0, h), DosError::None) << path;
    uint16_t count = 0;
    ASSERT_EQ(Write(h, Bytes(text), count), DosError::None);
    ASSERT_EQ(count, text.size());
    ASSERT_EQ(Close(h), DosError::None);
}

TEST(DosFiles, CreateWriteReadSeekAndSetLength) {
    TestMachine m;
    WriteWhole("C:\\REPORT.TXT", "hello, world");
    EXPECT_EQ(m.folder('C').Read("REPORT.TXT"), "hello, world");
    // Lower case and a forward slash must reach the same file as the DOS spelling.
    EXPECT_EQ(ReadWhole("c:/report.txt"), "hello, world");

    Handle h = 0;
    ASSERT_EQ(Open("REPORT.TXT", kOpenReadWrite, h), DosError::None);
    uint32_t position = 0;
    // The length is 12, so five back from the end is 7, the place of the "w" that the next write
    // replaces.
    EXPECT_EQ(Seek(h, -5, kSeekEnd, position), DosError::None);
    EXPECT_EQ(position, 7u);
    uint16_t count = 0;
    EXPECT_EQ(Write(h, Bytes("W"), count), DosError::None);
    EXPECT_EQ(Seek(h, 20, kSeekSet, position), DosError::None);
    EXPECT_EQ(Write(h, Bytes("!"), count), DosError::None);  // the gap reads as zeros
    EXPECT_EQ(Close(h), DosError::None);
    // Twelve bytes of text, eight zeros at 12 to 19 and the "!" at 20 make 21. The length is
    // spelled out because the literal would otherwise end at its first zero.
    EXPECT_EQ(m.folder('C').Read("REPORT.TXT"), std::string("hello, World\0\0\0\0\0\0\0\0!", 21));

    ASSERT_EQ(Open("REPORT.TXT", kOpenReadWrite, h), DosError::None);
    EXPECT_EQ(SetLength(h, 5), DosError::None);
    EXPECT_EQ(Close(h), DosError::None);
    EXPECT_EQ(m.folder('C').Read("REPORT.TXT"), "hello");
}

TEST(DosFiles, OpenErrorsAndAccess) {
    TestMachine m;
    m.folder('C').Write("DIR/A.COM", "x");
    Handle h = 0;
    // A missing last name is FileNotFound, but a missing directory on the way to it is
    // PathNotFound.
    EXPECT_EQ(Open("NOFILE.COM", kOpenRead, h), DosError::FileNotFound);
    EXPECT_EQ(Open("NODIR\\A.COM", kOpenRead, h), DosError::PathNotFound);
    EXPECT_EQ(Open("DIR", kOpenRead, h), DosError::AccessDenied);
    // Access codes 0 to 2 mean read, write and both; 3 is none of them.
    EXPECT_EQ(Open("DIR\\A.COM", 3, h), DosError::InvalidAccessCode);
    EXPECT_EQ(Open("Q:\\A.COM", kOpenRead, h), DosError::InvalidDrive);

    ASSERT_EQ(Open("DIR\\A.COM", kOpenRead, h), DosError::None);
    uint16_t count = 0;
    EXPECT_EQ(Write(h, Bytes("y"), count), DosError::AccessDenied);
    EXPECT_EQ(Close(h), DosError::None);
    // h still holds the old number after the first close, so this and the read below check that a
    // closed handle is refused, even with an empty buffer.
    EXPECT_EQ(Close(h), DosError::InvalidHandle);
    EXPECT_EQ(Read(h, {}, count), DosError::InvalidHandle);

    // The read-only attribute stops opening for writing, creating over the file and deleting it.
    // It has to be cleared before the delete below can succeed.
    ASSERT_EQ(SetAttributes("DIR\\A.COM", kReadOnly), DosError::None);
    EXPECT_EQ(Open("DIR\\A.COM", kOpenWrite, h), DosError::AccessDenied);
    EXPECT_EQ(Create("DIR\\A.COM", 0, h), DosError::AccessDenied);
    EXPECT_EQ(Delete("DIR\\A.COM"), DosError::AccessDenied);
    ASSERT_EQ(SetAttributes("DIR\\A.COM", 0), DosError::None);
    EXPECT_EQ(Delete("DIR\\A.COM"), DosError::None);
    EXPECT_EQ(Delete("DIR\\A.COM"), DosError::FileNotFound);
}

TEST(DosFiles, CreateNewRefusesAnExistingFile) {
    TestMachine m;
    Handle h = 0;
    ASSERT_EQ(CreateNew("NEW.DAT", 0, h), DosError::None);
    // The handle is closed first, so the refusal comes from the existing name and not from an open
    // file.
    static_cast<void>(Close(h));
    EXPECT_EQ(CreateNew("NEW.DAT", 0, h), DosError::FileExists);
}

TEST(DosFiles, HandleTableHoldsFifteenFilesBesideTheFiveStandardOnes) {
    TestMachine m;
    m.folder('C').Write("F.TXT", "x");
    std::vector<Handle> handles;
    Handle h = 0;
    // Opening one file again and again gives a new handle each time, from 5 to 19, as the standard
    // ones hold 0 to 4. The loop stops at any error; the repeated open below pins down which one.
    while (Open("F.TXT", kOpenRead, h) == DosError::None)
        handles.push_back(h);
    EXPECT_EQ(handles.size(), 15u);
    EXPECT_EQ(handles.front(), 5);
    EXPECT_EQ(Open("F.TXT", kOpenRead, h), DosError::TooManyOpenFiles);
    for (Handle each : handles)
        static_cast<void>(Close(each));
}

TEST(DosFiles, RenameWithinAndAcrossDirectories) {
    TestMachine m;
    m.folder('C').Write("A.TXT", "a");
    m.folder('C').Write("B.TXT", "b");
    ASSERT_EQ(MakeDirectory("SUB"), DosError::None);
    // An existing target is not overwritten, so both files are still there for the renames that
    // follow.
    EXPECT_EQ(Rename("A.TXT", "B.TXT"), DosError::AccessDenied);
    EXPECT_EQ(Rename("A.TXT", "C.TXT"), DosError::None);
    EXPECT_EQ(Rename("C.TXT", "SUB\\D.TXT"), DosError::None);
    EXPECT_EQ(m.folder('C').Read("SUB/D.TXT"), "a");
    EXPECT_EQ(Rename("NONE.TXT", "E.TXT"), DosError::FileNotFound);
    EXPECT_EQ(Rename("B.TXT", "NODIR\\B.TXT"), DosError::PathNotFound);
}

TEST(DosFiles, RenameToAnotherDriveIsRefused) {
    TestMachine m("CD");
    m.folder('C').Write("A.TXT", "a");
    EXPECT_EQ(Rename("C:\\A.TXT", "D:\\A.TXT"), DosError::NotSameDevice);
}

TEST(DosFiles, StampsAreTwoSecondStepsAndSurviveLaterWrites) {
    TestMachine m;
    Handle h = 0;
    ASSERT_EQ(Create("S.DAT", 0, h), DosError::None);
    // The date packs years since 1980, month and day: 12, 3, 7 is 7 March 1992. The time counts
    // seconds in twos, so 9, 5, 1 is 09:05:02.
    DosStamp stamp{static_cast<uint16_t>((12 << 9) | (3 << 5) | 7),
                   static_cast<uint16_t>((9 << 11) | (5 << 5) | 1)};
    EXPECT_EQ(SetFileStamp(h, stamp), DosError::None);
    uint16_t count = 0;
    // Writing would normally give the host file a new time; the stamp set earlier has to win even
    // after this write and the close.
    EXPECT_EQ(Write(h, Bytes("late"), count), DosError::None);
    EXPECT_EQ(Close(h), DosError::None);
    // A fresh handle makes the stamp come from the drive and not from what the first handle
    // remembered.
    ASSERT_EQ(Open("S.DAT", kOpenRead, h), DosError::None);
    DosStamp read;
    EXPECT_EQ(GetFileStamp(h, read), DosError::None);
    EXPECT_EQ(read.date, stamp.date);
    EXPECT_EQ(read.time, stamp.time);
    static_cast<void>(Close(h));
}

TEST(DosFiles, AttributesFromPermissionAndDosattrib) {
    TestMachine m;
    m.folder('C').Write("A.COM", "x");
    uint8_t attributes = 0;
    EXPECT_EQ(GetAttributes("A.COM", attributes), DosError::None);
    EXPECT_EQ(attributes, kArchive);
    // Setting replaces the whole set of attributes: the archive bit seen before is gone
    // afterwards.
    ASSERT_EQ(SetAttributes("A.COM", kHidden | kSystem | kReadOnly), DosError::None);
    EXPECT_EQ(GetAttributes("A.COM", attributes), DosError::None);
    EXPECT_EQ(attributes, kHidden | kSystem | kReadOnly);
    struct stat st {};
    ASSERT_EQ(stat((m.folder('C') / "A.COM").c_str(), &st), 0);
    // Read-only shows on the host as no write permission for owner, group or others.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(GetAttributes("NONE.COM", attributes), DosError::FileNotFound);
    EXPECT_EQ(SetAttributes("A.COM", kVolumeLabel), DosError::AccessDenied);
    EXPECT_EQ(MakeDirectory("D"), DosError::None);
    EXPECT_EQ(GetAttributes("D", attributes), DosError::None);
    EXPECT_EQ(attributes, kDirectory);
}

TEST(DosFiles, DirectoriesAndCurrentDirectory) {
    TestMachine m;
    EXPECT_EQ(MakeDirectory("ONE"), DosError::None);
    EXPECT_EQ(MakeDirectory("ONE"), DosError::AccessDenied);
    EXPECT_EQ(MakeDirectory("ONE\\TWO"), DosError::None);
    EXPECT_EQ(MakeDirectory("NONE\\TWO"), DosError::PathNotFound);
    EXPECT_EQ(ChangeDirectory("ONE/TWO"), DosError::None);
    std::string dir;
    EXPECT_EQ(GetCurrentDirectory(0, dir), DosError::None);
    // The path comes back without drive letter or leading backslash, so the root is an empty
    // string, as the end of this test checks.
    EXPECT_EQ(dir, "ONE\\TWO");
    EXPECT_EQ(GetCurrentDirectory(3, dir), DosError::None);
    EXPECT_EQ(GetCurrentDirectory(4, dir), DosError::InvalidDrive);
    WriteWhole("HERE.TXT", "x");
    EXPECT_EQ(m.folder('C').Read("ONE/TWO/HERE.TXT"), "x");
    // The rooted path names the directory that is current, and the refusal must come for that
    // reason although it also holds a file.
    EXPECT_EQ(RemoveDirectory("\\ONE\\TWO"), DosError::RemoveCurrentDirectory);
    EXPECT_EQ(ChangeDirectory(".."), DosError::None);
    EXPECT_EQ(RemoveDirectory("TWO"), DosError::AccessDenied);  // not empty
    EXPECT_EQ(Delete("TWO\\HERE.TXT"), DosError::None);
    EXPECT_EQ(RemoveDirectory("TWO"), DosError::None);
    EXPECT_EQ(RemoveDirectory("TWO"), DosError::PathNotFound);
    EXPECT_EQ(ChangeDirectory("\\NOWHERE"), DosError::PathNotFound);
    EXPECT_EQ(ChangeDirectory("\\"), DosError::None);
    EXPECT_EQ(GetCurrentDirectory(0, dir), DosError::None);
    EXPECT_EQ(dir, "");
}

TEST(DosFiles, DevicesConAndNul) {
    TestMachine m;
    Handle h = 0;
    ASSERT_EQ(Open("NUL", kOpenWrite, h), DosError::None);
    EXPECT_TRUE(IsDevice(h));
    uint16_t count = 0;
    EXPECT_EQ(Write(h, Bytes("gone"), count), DosError::None);
    // NUL keeps nothing but reports all four bytes as written, so a program does not take it for a
    // full disk.
    EXPECT_EQ(count, 4);
    static_cast<void>(Close(h));
    // A device name is the device even behind a drive and root directory; an extension, as in
    // LPT1.TXT below, does not make it a file either.
    ASSERT_EQ(Create("C:\\CON", 0, h), DosError::None);
    EXPECT_EQ(Write(h, Bytes("on screen"), count), DosError::None);
    static_cast<void>(Close(h));
    EXPECT_EQ(m.Console(), "on screen");
    EXPECT_EQ(Create("PRN", 0, h), DosError::AccessDenied);
    EXPECT_EQ(Create("LPT1.TXT", 0, h), DosError::AccessDenied);
    EXPECT_EQ(Open("NODIR\\NUL", kOpenRead, h), DosError::PathNotFound);
    // None of the device names may have left an ordinary file in the host folder.
    EXPECT_TRUE(std::filesystem::is_empty(m.folder('C').path()));
    EXPECT_FALSE(IsDevice(99));
}

TEST(DosFiles, StandardOutputHandleIsCapturedExactly) {
    TestMachine m;
    uint16_t count = 0;
    EXPECT_EQ(Write(kStdout, Bytes("A\xC4\n\r"), count), DosError::None);
    EXPECT_TRUE(IsDevice(kStdout));
    // The byte above 127 and the unusual order of line feed and carriage return must come through
    // unchanged.
    EXPECT_EQ(m.Stdout(), "A\xC4\n\r");
}

// The paths need not exist: names are only resolved, upper-cased and cut to eight and three
// characters, so "longfilename.text" ends in LONGFILE.TEX. A device is told by its forward slash,
// A:/CON, and climbing above the root is PathNotFound.
TEST(DosFiles, TruenameResolvesDotsCaseAndDrive) {
    TestMachine m("AC");
    struct Case {
        const char* in;
        const char* out;
        DosError error;
    } cases[] = {
        {"x.com", "A:\\X.COM", DosError::None},
        {"c:dir/../Sub/./f.txt", "C:\\SUB\\F.TXT", DosError::None},
        {"longfilename.text", "A:\\LONGFILE.TEX", DosError::None},
        {"C:\\*.*", "C:\\*.*", DosError::None},
        {"a:\\", "A:\\", DosError::None},
        {"con", "A:/CON", DosError::None},
        {"B:\\X", "", DosError::InvalidDrive},
        {"\\..\\X", "", DosError::PathNotFound},
        {"A|B", "", DosError::PathNotFound},
        {"", "", DosError::PathNotFound},
        {"c:", "C:\\", DosError::None},
    };
    for (const Case& c : cases) {
        std::string full;
        EXPECT_EQ(Truename(c.in, full), c.error) << c.in;
        // Rows that expect an error carry an empty out, which is not compared.
        if (c.error == DosError::None) {
            EXPECT_EQ(full, c.out) << c.in;
        }
    }
}

}  // namespace
