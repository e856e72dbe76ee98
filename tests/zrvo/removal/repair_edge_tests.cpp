// The generic repair's edge cases, each on a small file and a repair record of
// the test's own (or the shipped set where a specimen shows the case): result
// codes, notifier calls, what the file holds afterwards, and that no working
// copy is ever left behind.
#include <gtest/gtest.h>

#include "cleaner_machine.h"
#include "platform/dos.h"
#include "tools/zrvospec/specimens.h"
#include "zrvo/removal/clean_infected_file.h"

namespace cleaner_test {
namespace {

namespace sp = tools::specimens;
using zrvo::removal::CleanInfectedFile;

struct Call {
    int code;
    std::string path, name;
};

struct Outcome {
    int16_t rc;
    std::vector<Call> calls;
};

Outcome Clean(std::string_view path, uint16_t number) {
    Outcome o{};
    o.rc = CleanInfectedFile(path, "Test.Virus", number,
                             [&](int code, std::string_view p, std::string_view n) {
                                 o.calls.push_back({code, std::string(p), std::string(n)});
                             });
    return o;
}

void PutWord(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t Word(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(WorkingCopy, IsNamedFromTheFirstDotOfThePath) {
    struct Case {
        const char* path;
        const char* copy;
    };
    const Case cases[] = {
        {"C:\\GAMES\\PLAY.COM", "C:\\GAMES\\PLAY.@"},
        {"C:\\UTIL\\PROG", "C:\\UTIL\\PROG.@"},
        {"C:\\DIR.X\\PROG.COM", "C:\\DIR.@"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zrvo::removal::WorkingCopyName(c.path), c.copy);
    // 126 characters without a dot: with ".@" the name would not fit the buffer.
    EXPECT_EQ(zrvo::removal::WorkingCopyName("C:\\" + std::string(123, 'A')), "");
}

// A file in a directory with a dot in its name is repaired beside the directory
// and moved back by the rename.
TEST(WorkingCopy, OutsideTheFilesDirectoryIsMovedBackOnSuccess) {
    CleanerMachine m;
    const Bytes host = ComHost(1000, 5);
    m.Put("C:\\DIR.X\\PROG.COM", sp::MakeSpecimen("Spec.ComJump", std::span<const uint8_t>(host)));
    EXPECT_EQ(Clean("C:\\DIR.X\\PROG.COM", 1001).rc, 0);
    EXPECT_EQ(m.Get("C:\\DIR.X\\PROG.COM"), host);
    EXPECT_EQ(m.Files(), std::vector<std::string>{"DIR.X/PROG.COM"});
}

// An infected file that bears the working name itself cannot be copied onto
// itself: the clean is refused and the file kept.
TEST(WorkingCopy, AFileNamedLikeItsCopyIsLeftAlone) {
    CleanerMachine m;
    const Bytes infected = sp::MakeSpecimen("Spec.ComJump");
    m.Put("C:\\X.@", infected);
    EXPECT_EQ(Clean("C:\\X.@", 1001).rc, -5);
    EXPECT_EQ(m.Get("C:\\X.@"), infected);
}

const char* const kComRecords = R"(
[[section.record]]
number = 7
method = 0
locator = 0x00
entry_distance = 0
saved_count = 3
saved_offset = 0

[[section.record]]
number = 8
method = 1
locator = 0x14
entry_distance = 0
saved_count = 3
saved_offset = 0x300

[[section.record]]
number = 9
method = 5
locator = 0x00
entry_distance = 0
saved_count = 3
saved_offset = 0

[[section.record]]
number = 10
method = 1
locator = 0x29
entry_distance = 0
saved_count = 3
saved_offset = 0

[[section.record]]
number = 11
method = 3
locator = 0x1F
entry_distance = 0
saved_count = 3
saved_offset = 0

[[section.record]]
number = 12
method = 2
locator = 0x00
entry_distance = 0
saved_count = 100
saved_offset = 0

[[section.record]]
number = 13
method = 1
locator = 0x18
entry_distance = 0
saved_count = 3
saved_offset = 0

[[section.record]]
number = 14
method = 0
locator = 0x00
entry_distance = 0
saved_count = 0
saved_offset = 0
)";

const char* const kExeRecords = R"(
[[section.record]]
number = 8
method = 5
entry_distance = 0
count = 0
header_offset = 0
saved_offset = 0

[[section.record]]
number = 1030
method = 3
entry_distance = 16
count = 0
header_offset = 0x16
saved_offset = 30

[[section.record]]
number = 77
method = 16
entry_distance = 0
count = 0x400
header_offset = 0
saved_offset = 0

[[section.record]]
number = 0xFFFF
method = 2
entry_distance = 0
count = 0
header_offset = 0x14
saved_offset = 0x10
)";

// The COM cases: what the result is, whether the notifier heard of it, and what
// the file holds afterwards (the infected bytes unless the repair says otherwise).
TEST(ComRepair, ResultsAndTheFileAfterwards) {
    CleanerMachine m(RepairPatterns(kComRecords, kExeRecords));
    Bytes plain = ComHost(1000, 9);
    plain[0] = 0x90;
    Bytes jumpToEnd = ComHost(1000, 9);
    jumpToEnd[0] = 0xE9;
    PutWord(jumpToEnd, 1, 1000 - 3 - 10);  // to 990, where the 3 saved bytes lie
    Bytes fiveBytes = ComHost(1000, 10);
    PutWord(fiveBytes, 3, 2);  // locator 14h: V = 2, below the saved count
    fiveBytes[0x302] = 'A';
    fiveBytes[0x303] = 'B';
    fiveBytes[0x304] = 'C';
    Bytes indirectOutside = ComHost(1000, 11);
    PutWord(indirectOutside, 0x76, 767);
    Bytes minus128 = ComHost(1000, 12);
    minus128[1] = 0x80;
    minus128[2] = 0x00;

    struct Case {
        const char* what;
        Bytes file;
        uint16_t number;
        int16_t rc;
        std::vector<int> notified;
        Bytes after;  // empty: the infected file unchanged
    };
    Bytes restored = jumpToEnd;
    std::copy(jumpToEnd.begin() + 990, jumpToEnd.begin() + 993, restored.begin());
    restored.resize(990);
    Bytes cutOnly = jumpToEnd;
    cutOnly.resize(990);
    const Case cases[] = {
        {"767 bytes are fewer than the start block", ComHost(767, 1), 7, -2, {}, {}},
        {"a number with no COM record, though with an EXE record",
         ComHost(1000, 2),
         1030,
         -1,
         {3},
         {}},
        {"method 0 without a jump at the start", plain, 7, -3, {}, {}},
        {"method 0 puts the saved bytes back and cuts at the body", jumpToEnd, 7, 0, {}, restored},
        {"method 0 with no saved bytes only cuts", jumpToEnd, 14, 0, {}, cutOnly},
        {"method 1 with the body at 2 keeps 5 bytes",
         fiveBytes,
         8,
         0,
         {},
         {'A', 'B', 'C', 0x02, 0x00}},
        {"method 5 changes nothing", ComHost(1000, 3), 9, 0, {}, ComHost(1000, 3)},
        {"a locator number past 28h counts as no record", ComHost(1000, 4), 10, -1, {3}, {}},
        {"an indirect word outside the start block", indirectOutside, 11, -4, {4}, {}},
        {"method 2 on 64 KB and more", ComHost(70000, 6), 12, -4, {4}, {}},
        {"locator 18h at -128 reads before the file", minus128, 13, -8, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.Put("C:\\T\\X.COM", c.file);
        const Outcome o = Clean("C:\\T\\X.COM", c.number);
        EXPECT_EQ(o.rc, c.rc);
        std::vector<int> codes;
        for (const Call& call : o.calls) {
            codes.push_back(call.code);
            EXPECT_EQ(call.path, "C:\\T\\X.COM");
            EXPECT_EQ(call.name, "Test.Virus");
        }
        EXPECT_EQ(codes, c.notified);
        EXPECT_EQ(m.Get("C:\\T\\X.COM"), c.after.empty() ? c.file : c.after);
        EXPECT_EQ(m.Stamp("C:\\T\\X.COM").date, kOldStamp.date);
        EXPECT_EQ(m.Files(), std::vector<std::string>{"T/X.COM"});
    }
}

// A file that starts "ZM" is EXE-type: the appended-EXE specimen around such a
// host cleans back to it.
TEST(ExeRepair, AFileStartingZMIsAnExe) {
    CleanerMachine m;
    Bytes host = ExeHost(2000, 1, 4);
    host[0] = 'Z';
    host[1] = 'M';
    m.Put("C:\\ZM.EXE", sp::MakeSpecimen("Spec.ExeAppend", std::span<const uint8_t>(host)));
    EXPECT_EQ(Clean("C:\\ZM.EXE", 1030).rc, 0);
    EXPECT_EQ(m.Get("C:\\ZM.EXE"), host);
}

// A body appended at 4608, a multiple of 512: the size fields say 0 bytes in the
// last page and 9 pages.
TEST(ExeRepair, AppendedAtAPageBoundary) {
    CleanerMachine m;
    const Bytes host = ExeHost(4608, 0, 8);
    const Bytes infected = sp::MakeSpecimen("Spec.ExeAppend", std::span<const uint8_t>(host));
    ASSERT_NE(Word(infected, 4), 9);
    m.Put("C:\\P.EXE", infected);
    EXPECT_EQ(Clean("C:\\P.EXE", 1030).rc, 0);
    const Bytes after = m.Get("C:\\P.EXE");
    EXPECT_EQ(Word(after, 2), 0);
    EXPECT_EQ(Word(after, 4), 9);
    EXPECT_EQ(after, host);
}

// The repaired entry point lies past the end of the repaired file: -4, one
// notice with code 4, the infected file as it was, no working copy.
TEST(ExeRepair, AnEntryPastTheEndIsAlreadyDamaged) {
    CleanerMachine m(RepairPatterns(kComRecords, kExeRecords));
    const Bytes infected =
        sp::MakeSpecimen("Spec.ExeAppend", std::span<const uint8_t>(ExeHost(2000, 1, 3)));
    m.Put("C:\\D.EXE", infected);
    const Outcome o = Clean("C:\\D.EXE", 1030);
    EXPECT_EQ(o.rc, -4);
    ASSERT_EQ(o.calls.size(), 1u);
    EXPECT_EQ(o.calls[0].code, 4);
    EXPECT_EQ(m.Get("C:\\D.EXE"), infected);
    EXPECT_EQ(m.Files(), std::vector<std::string>{"D.EXE"});
}

// Method 16: relocation entries at 0010h, 0020h and 0800h and a body of 400h:
// the two entries inside the body go, 0800h becomes 0040:0000, the count 1, and
// the trailing entries of the table stay as they were.
TEST(ExeRepair, CutFromTheImageRewritesTheRelocations) {
    CleanerMachine m(RepairPatterns(kComRecords, kExeRecords));
    constexpr size_t kHeader = 64, kBody = 0x400, kImage = 0x900;
    Bytes f(kHeader + kBody + kImage, 0);
    for (size_t i = kHeader + kBody; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>(i * 13);
    f[0] = 'M';
    f[1] = 'Z';
    PutWord(f, 2, (kHeader + kBody + kImage) % 512);
    PutWord(f, 4, (kHeader + kBody + kImage + 511) / 512);
    PutWord(f, 6, 3);
    PutWord(f, 8, kHeader / 16);
    PutWord(f, 0x14, 0);
    PutWord(f, 0x16, 0);
    PutWord(f, 0x18, 0x1C);
    const uint16_t entries[3][2] = {{0x0010, 0x0000}, {0x0000, 0x0002}, {0x0000, 0x0080}};
    for (size_t i = 0; i < 3; ++i) {
        PutWord(f, 0x1C + 4 * i, entries[i][0]);
        PutWord(f, 0x1E + 4 * i, entries[i][1]);
    }
    PutWord(f, kHeader + 0x10, 0x0005);  // the host's IP and CS + 10h
    PutWord(f, kHeader + 0x12, 0x0011);
    m.Put("C:\\R.EXE", f);
    ASSERT_EQ(Clean("C:\\R.EXE", 77).rc, 0);

    Bytes expected(f.begin(), f.begin() + kHeader);
    expected.insert(expected.end(), f.begin() + kHeader + kBody, f.end());
    PutWord(expected, 2, (kHeader + kImage) % 512);
    PutWord(expected, 4, (kHeader + kImage + 511) / 512);
    PutWord(expected, 6, 1);
    PutWord(expected, 0x1C, 0x0000);
    PutWord(expected, 0x1E, 0x0040);
    PutWord(expected, 0x14, 0x0005);
    PutWord(expected, 0x16, 0x0001);
    EXPECT_EQ(m.Get("C:\\R.EXE"), expected);
}

}  // namespace
}  // namespace cleaner_test
