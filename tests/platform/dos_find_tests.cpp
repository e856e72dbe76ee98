// Find first / next: wildcards, attribute masks, DOS order, nested searches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_path.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using zorvo::testing::TestMachine;

// Checks searching at two levels: tables for the name and attribute matching rules, then whole
// searches over folder drives. FindFirst starts a search and FindNext carries it on from the same
// record, so the record must be kept until the search ends. FindAll joins the names found, each
// followed by a space, so one string shows both content and order. An end other than NoMoreFiles
// is added as an error mark, so a plain expected string also proves that the search ended
// normally.
std::string FindAll(std::string_view spec, uint8_t mask) {
    dos::FindRecord record;
    std::string names;
    DosError e = dos::FindFirst(spec, mask, record);
    while (e == DosError::None) {
        names += std::string(record.name) + " ";
        e = dos::FindNext(record);
    }
    if (e != DosError::NoMoreFiles)
        names += "<error " + std::to_string(static_cast<int>(e)) + ">";
    return names;
}

TEST(DosFind, PatternMatchingAsDosDoesIt) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},
        {"*.*", "X.COM", true},
        {"*.COM", "X.COM", true},
        {"*.COM", "X.COMX", false},
        {"*.COM", "X.EXE", false},
        {"*", "README", true},
        {"*", "X.COM", false},
        {"*.", "README", true},
        {"*.", "X.COM", false},
        {"?.COM", "X.COM", true},
        {"?.COM", "XY.COM", false},
        {"??.COM", "X.COM", true},
        {"A*.*", "ABC.TXT", true},
        {"A*B.*", "AXX.TXT", true},
        {"*.C?M", "X.COM", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"FILE.TXT", "FILE.TXT", true},
        {"FILE.TXT", "FILE.TX", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesPattern(SearchPattern(c.pattern), c.name), c.match)
            << c.pattern << " vs " << c.name;
}

// Hidden, system and directory entries each need their own bit in the mask, and an entry with two
// of them needs both. Archive and read-only never hold a file back. The label bit is different:
// with it alone an ordinary file no longer matches.
TEST(DosFind, AttributeMaskAsDosDoesIt) {
    struct Case {
        uint8_t attributes;
        uint8_t mask;
        bool match;
    } cases[] = {
        {0, 0, true},
        {kArchive | kReadOnly, 0, true},
        {kHidden, 0, false},
        {kHidden, kHidden, true},
        {kSystem, kHidden, false},
        {kHidden | kSystem, kHidden | kSystem, true},
        {kDirectory, 0, false},
        {kDirectory, kDirectory, true},
        {kDirectory | kHidden, kDirectory, false},
        {kVolumeLabel, 0, false},
        {kVolumeLabel, kVolumeLabel, true},
        {0, kVolumeLabel, false},
        {kVolumeLabel, kVolumeLabel | kDirectory, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesAttributeMask(c.attributes, c.mask), c.match)
            << int(c.attributes) << " mask " << int(c.mask);
}

TEST(DosFind, ListsDotsFirstThenDosNameOrder) {
    TestMachine m;
    m.folder('C').Write("SUB/zeta.txt", "z");
    m.folder('C').Write("SUB/ALPHA.COM", "a");
    m.folder('C').Write("SUB/beta", "b");
    std::filesystem::create_directory(m.folder('C') / "SUB" / "INNER");
    // The files were made in another order and partly in lower case; the result is upper case and
    // sorted by name, with the directory among the files.
    EXPECT_EQ(FindAll("SUB\\*.*", kDirectory), ". .. ALPHA.COM BETA INNER ZETA.TXT ");
    EXPECT_EQ(FindAll("SUB\\*.*", 0), "ALPHA.COM BETA ZETA.TXT ");
    EXPECT_EQ(FindAll("*.*", kDirectory), "SUB ");  // the root has no dots
    EXPECT_EQ(FindAll("SUB/*.COM", 0), "ALPHA.COM ");
    dos::FindRecord record;
    // A wildcard that finds nothing gives NoMoreFiles, whereas a plain name that is not there
    // gives FileNotFound.
    EXPECT_EQ(dos::FindFirst("SUB\\*.EXE", 0, record), DosError::NoMoreFiles);
    EXPECT_EQ(dos::FindFirst("SUB\\NONE.EXE", 0, record), DosError::FileNotFound);
    EXPECT_EQ(dos::FindFirst("NODIR\\*.*", 0, record), DosError::PathNotFound);
}

TEST(DosFind, HiddenAndSystemOnlyWhenAsked) {
    TestMachine m;
    m.folder('C').Write("PLAIN.COM", "p");
    m.folder('C').Write("HID.COM", "h");
    m.folder('C').Write("SYS.COM", "s");
    ASSERT_EQ(dos::SetAttributes("HID.COM", kHidden), DosError::None);
    ASSERT_EQ(dos::SetAttributes("SYS.COM", kSystem), DosError::None);
    EXPECT_EQ(FindAll("*.COM", 0), "PLAIN.COM ");
    // The mask adds to the ordinary files and does not replace them, so PLAIN.COM stays in the
    // list; SYS.COM needs the system bit as well.
    EXPECT_EQ(FindAll("*.COM", kHidden), "HID.COM PLAIN.COM ");
    EXPECT_EQ(FindAll("*.COM", kHidden | kSystem), "HID.COM PLAIN.COM SYS.COM ");
}

TEST(DosFind, RecordCarriesSizeStampAndAttribute) {
    TestMachine m;
    m.folder('C').Write("DATA.BIN", std::string(1234, 'x'));
    dos::FindRecord record;
    ASSERT_EQ(dos::FindFirst("DATA.BIN", 0, record), DosError::None);
    EXPECT_STREQ(record.name, "DATA.BIN");
    EXPECT_EQ(record.size, 1234u);
    EXPECT_EQ(record.attribute, kArchive);
    // The top seven bits hold the years since 1980, so 40 stands for 2020.
    EXPECT_GE(record.stamp.date >> 9, 40);  // written now, well after 2020
}

TEST(DosFind, NestedSearchesKeepTheirOwnPlace) {
    TestMachine m;
    for (const char* path : {"A/1.TXT", "A/2.TXT", "B/3.TXT", "B/4.TXT", "B/5.TXT"})
        m.folder('C').Write(path, "x");
    dos::FindRecord outer;
    std::string seen;
    // The directory bit would let plain files through too, but the root holds only A and B.
    DosError e = dos::FindFirst("*.*", kDirectory, outer);
    while (e == DosError::None) {
        seen += std::string(outer.name) + ":";
        // Each inner search has its own record and runs to its end before the outer one goes on.
        // If the two shared one position, the outer search would lose its place after A and B
        // would be missing or wrong.
        dos::FindRecord inner;
        std::string spec = std::string(outer.name) + "\\*.TXT";
        for (DosError f = dos::FindFirst(spec, 0, inner); f == DosError::None;
             f = dos::FindNext(inner))
            seen += std::string(inner.name) + ",";
        e = dos::FindNext(outer);
    }
    EXPECT_EQ(seen, "A:1.TXT,2.TXT,B:3.TXT,4.TXT,5.TXT,");
}

TEST(DosFind, VolumeLabelAloneFindsTheLabel) {
    zorvo::testing::TempDir folder;
    folder.Write("FILE.TXT", "x");
    MachineConfig config;
    config.drives[3].kind = DriveConfig::Kind::Folder;
    config.drives[3].path = folder.path();
    config.drives[3].label = "SOFTWARE";
    config.start = "D:\\";
    TestMachine m(config);
    // The label bit alone gives the label and leaves FILE.TXT out; the search with mask 0 does the
    // opposite.
    EXPECT_EQ(FindAll("D:\\*.*", kVolumeLabel), "SOFTWARE ");
    EXPECT_EQ(FindAll("D:\\*.*", 0), "FILE.TXT ");
}

}  // namespace
