// ReadPatternFile and FreePatternTables on a test machine whose C: is a host
// folder holding pattern files written by the pattern compiler.
#include "engine/pattern_file.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/pattern_tables.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "tests/support/test_machine.h"
#include "tools/zrvoptn/pattern_source.h"

namespace {

namespace heap = platform::heap;
using engine::Tables;

// Runs pattern files through the whole path from source text to installed tables. The helpers
// build TOML, Compile turns it into file bytes, Write puts them on the test machine's C: drive,
// and Load has ReadPatternFile install them in the tables that the tests read through Tables().
// Those tables are shared by the whole process, and their installedTotal outlives both
// FreePatternTables and failed loads: a later file with fewer records is refused. Tests therefore
// either build on the earlier total or reset the tables first. Heap block counts show whether a
// load or release left memory behind.
std::string Boot(const std::string& name, int number, int flags = 0) {
    return "[[section.record]]\nname = \"" + name + "\"\nnumber = " + std::to_string(number) +
           "\nflags = " + std::to_string(flags) + "\nsignature = \"FA 33 C0\"\n";
}

// The key byte is a parameter because the key index is built from it.
std::string File(int key, int number, int flags = 0, int hops = 0) {
    return "[[section.record]]\nname = \"Spec.F" + std::to_string(number) +
           "\"\nkey = " + std::to_string(key) + "\nhops = " + std::to_string(hops) +
           "\nnumber = " + std::to_string(number) + "\nflags = " + std::to_string(flags) +
           "\nsignature = \"B4 09 BA\"\n";
}

std::string Name(int number) {
    return "[[section.record]]\nnumber = " + std::to_string(number) + "\nname = \"Spec.N" +
           std::to_string(number) + "\"\n";
}

// The extra keys go before the records: in TOML a key after a [[section.record]] header would
// belong to that record.
std::string Section(const std::string& type, const std::string& records = "",
                    const std::string& keys = "") {
    return "[[section]]\ntype = \"" + type + "\"\n" + keys + records;
}

// All seven sections, 15 records: with the menu program's sections 10 are
// installed (built-in detection and four-text records do not count).
std::string FullSet(int version = 101) {
    // The section order matters to the damage test, which works out its offsets from two boot
    // records coming first and the file signatures next.
    return "version = " + std::to_string(version) + "\n" +
           Section("boot_signatures", Boot("Spec.B1", 2001, 1) + Boot("Spec.B2", 2002, 2)) +
           Section("file_signatures",
                   File(0x2E, 1001, 1) + File(0xE9, 1002, 4) + File(0xE9, 1003, 7)) +
           Section("virus_names", Name(5000) + Name(5005)) +
           Section("builtin_detection", Boot("Spec.D0", 5000) + Boot("Spec.D1", 5001) +
                                            Boot("Spec.D2", 5002) + Boot("Spec.D3", 5011)) +
           Section("four_text",
                   "[[section.record]]\nnumber = 1\ntexts = [\"a\", \"b\", \"c\", \"d\"]\n") +
           Section("com_repair", "[[section.record]]\nnumber = 1001\nmethod = 1\n") +
           Section("exe_repair",
                   "[[section.record]]\nnumber = 1101\n"
                   "[[section.record]]\nnumber = 0xFFFF\nmethod = 2\n");
}

// A file of only com_repair records: a given number of records in total.
std::string RepairOnly(int records, int version = 101) {
    // These records count towards the file's total but build no key index or memory list, which
    // suits tests about counting.
    std::string body;
    for (int i = 0; i < records; ++i)
        body += "[[section.record]]\nnumber = " + std::to_string(i + 1) + "\n";
    return "version = " + std::to_string(version) + "\n" + Section("com_repair", body);
}

std::vector<uint8_t> Compile(const std::string& source) {
    return zrvoptn::CompilePatternSource(source, "test.toml");
}

// Turns a dump into bytes for comparison with a record. Spaces and newlines may stand between
// pairs of digits, not inside one.
std::vector<uint8_t> Hex(std::string_view text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == '\n') {
            ++i;
            continue;
        }
        // Taking exactly two digits lets joined string literals meet without a space: 03 followed
        // by 4B is read as two bytes.
        bytes.push_back(
            static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// Copies the whole record, so a comparison covers its padding too. The index must be below the
// table's count, which isn't checked here.
std::vector<uint8_t> RecordBytes(engine::TableSlot slot, size_t index) {
    const engine::PatternTable& table = Tables().slots[slot];
    const uint8_t* r = table.Record(index);
    return {r, r + table.recordSize};
}

// Gives each test empty tables, its own machine and a block count to compare with.
class PatternFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // The tables are emptied before the count is taken, so blocks held from before don't enter
        // the baseline. The machine, being a member, exists by now, and what it holds is included.
        engine::MutableTables() = {};
        baseline = heap::LiveBlocks();
    }
    void TearDown() override {
        // Ends a simulated allocation failure first, so it can't reach into the next test.
        heap::FailAfter(-1);
        engine::FreePatternTables();
        // FreePatternTables keeps installedTotal; without this reset the next test's smaller file
        // could be refused with -98.
        engine::MutableTables() = {};
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        machine.folder('C').Write(name,
                                  {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }

    // The pattern is passed by reference because a successful load replaces the wildcard with the
    // name of the file chosen.
    int16_t Read(int mode, std::string& pattern, uint8_t sections) {
        return engine::ReadPatternFile(mode, pattern, sections);
    }
    // Starts from a fresh wildcard each time, so a second load searches again instead of naming
    // the file found before.
    int16_t Load(uint8_t sections = engine::kMenuProgramSections) {
        std::string pattern = "C:\\hvx$ptn.*";
        return Read(engine::kLoadPatterns, pattern, sections);
    }
    // Releases the tables but not installedTotal, so the new file is still measured against the
    // last set loaded.
    int16_t Reload(uint8_t sections = engine::kMenuProgramSections) {
        engine::FreePatternTables();
        return Load(sections);
    }

    // States what a refused load must leave behind. It leaves out installedTotal, which such a
    // load doesn't change.
    void ExpectNothingInstalled() {
        for (const engine::PatternTable& table : Tables().slots) {
            EXPECT_EQ(table.count, 0);
            EXPECT_FALSE(table.records);
        }
        EXPECT_TRUE(Tables().KeyIndex().empty());
        EXPECT_TRUE(Tables().BootMemoryList().empty());
        EXPECT_TRUE(Tables().FileMemoryList().empty());
        EXPECT_EQ(heap::LiveBlocks(), baseline);
    }

    zorvo::testing::TestMachine machine;
    long baseline = 0;
};

// Each file has a different number of records, so the count tells which one was loaded. The
// directory 999, the system file 998 and the hidden file 997 must all be passed over, as must ABC
// and 12, which aren't three digits; that leaves 102 ahead of 009.
TEST_F(PatternFileTest, ChoosesTheGreatestThreeDigitExtension) {
    Write("HVX$PTN.009", Compile(RepairOnly(1, 9)));
    Write("HVX$PTN.102", Compile(RepairOnly(2, 102)));
    Write("HVX$PTN.ABC", Compile(RepairOnly(3, 0)));
    Write("HVX$PTN.12", Compile(RepairOnly(4, 12)));
    std::filesystem::create_directory(machine.folder('C') / "HVX$PTN.999");
    Write("HVX$PTN.998", Compile(RepairOnly(5, 998)));
    Write("HVX$PTN.997", Compile(RepairOnly(6, 997)));
    ASSERT_EQ(platform::dos::SetAttributes("C:\\HVX$PTN.998", platform::kSystem),
              platform::DosError::None);
    ASSERT_EQ(platform::dos::SetAttributes("C:\\HVX$PTN.997", platform::kHidden),
              platform::DosError::None);

    std::string pattern = "C:\\hvx$ptn.*";
    // Asking for the version returns the number and touches neither the text nor the tables.
    EXPECT_EQ(Read(engine::kVersionOnly, pattern, 0), 102);
    EXPECT_EQ(pattern, "C:\\hvx$ptn.*");
    EXPECT_EQ(Tables().slots[engine::kComRepair].count, 0);

    EXPECT_EQ(Read(engine::kLoadPatterns, pattern, engine::kMenuProgramSections), 0);
    // The extension found replaces the star, while the rest keeps the caller's lower case.
    EXPECT_EQ(pattern, "C:\\hvx$ptn.102");
    EXPECT_EQ(Tables().slots[engine::kComRepair].count, 2);
}

TEST_F(PatternFileTest, NoPatternFileGivesMinusOneAndLeavesTheTextAlone) {
    // The name fits the wildcard, but its extension has no digits.
    Write("HVX$PTN.TXT", Compile(RepairOnly(1, 0)));
    for (int mode : {engine::kVersionOnly, engine::kLoadPatterns}) {
        std::string pattern = "C:\\hvx$ptn.*";
        EXPECT_EQ(Read(mode, pattern, engine::kMenuProgramSections), -1);
        EXPECT_EQ(pattern, "C:\\hvx$ptn.*");
    }
    ExpectNothingInstalled();
}

TEST_F(PatternFileTest, UnscramblesEveryTableAsItLiesInMemory) {
    // The values have differing bytes, such as 0x0102 and 0x0304, so swapped fields or swapped
    // bytes show. Words lie low byte first: 5005 is 0x138D and is stored as 8D 13.
    Write("HVX$PTN.101", Compile(R"(version = 101
[[section]]
type = "file_signatures"
[[section.record]]
name = "AB"
flags = 0x01
key = 0xE9
hops = 2
number = 0x1234
offset = 0x0102
memory_offset = 0x0304
signature = "B4 09 CD"
[[section]]
type = "virus_names"
[[section.record]]
number = 5005
name = "N"
[[section]]
type = "com_repair"
[[section.record]]
number = 0x0102
method = 1
locator = 0x10
entry_distance = 0x0304
saved_count = 5
saved_offset = 0x0607
[[section]]
type = "exe_repair"
[[section.record]]
number = 0xFFFF
method = 3
entry_distance = 0x0102
count = 0x0304
header_offset = 0x0506
saved_offset = 0x0708
)"));
    ASSERT_EQ(Load(), 0);
    // The first signature byte stays complemented (0xB4 -> 0x4B), the rest is plain.
    EXPECT_EQ(RecordBytes(engine::kFileSignatures, 0),
              Hex("41 42 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 E9 02 34 12 02 01 04 03 03"
                  "4B 09 CD 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(RecordBytes(engine::kVirusNames, 0),
              Hex("8D 13 4E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(RecordBytes(engine::kComRepair, 0), Hex("02 01 01 10 04 03 05 00 07 06"));
    EXPECT_EQ(RecordBytes(engine::kExeRepair, 0), Hex("FF FF 03 00 02 01 04 03 06 05 08 07"));
    EXPECT_EQ(Tables().installedTotal, 4u);
}

// The two names have 6 and 15 characters. With the longer one the star takes byte 15, and the zero
// in byte 16 is what ends the text.
TEST_F(PatternFileTest, BootNamesGetAStarAndByte16Zero) {
    Write("HVX$PTN.101", Compile("version = 101\n" +
                                 Section("boot_signatures",
                                         Boot("Spec.B", 2001) + Boot("Spec.BootLong15", 2002))));
    ASSERT_EQ(Load(), 0);
    const uint8_t* six = Tables().slots[engine::kBootSignatures].Record(0);
    const uint8_t* fifteen = Tables().slots[engine::kBootSignatures].Record(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(six)), "Spec.B*");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fifteen)), "Spec.BootLong15*");
    EXPECT_EQ(six[16], 0);
    EXPECT_EQ(fifteen[16], 0);
}

TEST_F(PatternFileTest, KeyIndexGroupsByRisingKeyByte) {
    struct Case {
        std::vector<int> keys;
        // Key byte, then the first and last record index, both inclusive. A new group begins only
        // when a key is greater than the current one: in the first case 0x2E comes after 0xE9 and
        // stays in that group, which so covers records 0 to 2.
        std::vector<engine::KeyIndexEntry> groups;
    };
    const Case cases[] = {
        {{0xE9, 0xE9, 0x2E, 0xEB}, {{0xE9, 0, 2}, {0xEB, 3, 3}}},
        {{0x2E, 0x2E, 0xE8, 0xE9}, {{0x2E, 0, 1}, {0xE8, 2, 2}, {0xE9, 3, 3}}},
        {{0x90}, {{0x90, 0, 0}}},
    };
    for (const Case& c : cases) {
        std::string records;
        for (int key : c.keys)
            records += File(key, 1000 + key);
        Write("HVX$PTN.101", Compile("version = 101\n" +
                                     Section("file_signatures", records, "unchecked = true\n")));
        engine::FreePatternTables();
        // The last case has one record and those before it four; with the old total kept it would
        // be refused with -98.
        engine::MutableTables().installedTotal = 0;
        ASSERT_EQ(Load(), 0);
        std::span<const engine::KeyIndexEntry> index = Tables().KeyIndex();
        // Ends the test on a wrong size, since the loop indexes both lists.
        ASSERT_EQ(index.size(), c.groups.size());
        for (size_t i = 0; i < index.size(); ++i) {
            EXPECT_EQ(index[i].keyByte, c.groups[i].keyByte);
            EXPECT_EQ(index[i].first, c.groups[i].first);
            EXPECT_EQ(index[i].last, c.groups[i].last);
        }
    }
}

// Flag bits 0x01, 0x02 and 0x04 each put a record on its list, while 0x08 alone doesn't: B3 with
// 0x09 is listed for its 0x01, and B4 isn't. The lists hold record indexes from the highest down,
// so B0, B2 and B3 give 3, 2, 0.
TEST_F(PatternFileTest, MemoryListsHoldMarkedRecordsLastFirst) {
    Write("HVX$PTN.101",
          Compile("version = 101\n" +
                  Section("boot_signatures", Boot("B0", 1, 0x01) + Boot("B1", 2, 0x00) +
                                                 Boot("B2", 3, 0x04) + Boot("B3", 4, 0x09) +
                                                 Boot("B4", 5, 0x08)) +
                  Section("file_signatures",
                          File(1, 11, 0x02) + File(2, 12, 0x00) + File(3, 13, 0x07))));
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(
        std::vector<uint16_t>(Tables().BootMemoryList().begin(), Tables().BootMemoryList().end()),
        (std::vector<uint16_t>{3, 2, 0}));
    EXPECT_EQ(
        std::vector<uint16_t>(Tables().FileMemoryList().begin(), Tables().FileMemoryList().end()),
        (std::vector<uint16_t>{2, 0}));
}

TEST_F(PatternFileTest, SectionsNotAskedForAreSteppedOverButCounted) {
    Write("HVX$PTN.101", Compile(FullSet()));
    ASSERT_EQ(Load(engine::kCommandLineSections), 0);
    // In slot order: file signatures, boot signatures, names, built-in detection, then the three
    // not asked for. The total is 3 + 2 + 2 = 7, as the 4 built-in records are loaded but not
    // counted.
    const uint16_t expected[] = {3, 2, 2, 4, 0, 0, 0};
    for (size_t i = 0; i < engine::kTableSlots; ++i)
        EXPECT_EQ(Tables().slots[i].count, expected[i]) << i;
    EXPECT_EQ(Tables().installedTotal, 7u);
    ASSERT_EQ(Reload(engine::kMenuProgramSections), 0);
    EXPECT_EQ(Tables().installedTotal, 10u);
    EXPECT_EQ(Tables().slots[engine::kFourText].count, 0);
    // 15 records in the file, the stepped-over ones too: not fewer than the 10 installed.
    ASSERT_EQ(Reload(0x01), 0);
    EXPECT_EQ(Tables().installedTotal, 2u);
    EXPECT_EQ(Tables().slots[engine::kFileSignatures].count, 0);
    EXPECT_TRUE(Tables().KeyIndex().empty());
}

TEST_F(PatternFileTest, LaterSectionOfATypeWinsAndBothCount) {
    Write("HVX$PTN.101", Compile(RepairOnly(3)));
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(Tables().installedTotal, 3u);
    // Two records and one make 3, just enough against the earlier total. If the replaced section
    // didn't count, the load would give -98.
    Write("HVX$PTN.101",
          Compile("version = 101\n" +
                  Section("boot_signatures", Boot("Spec.First", 2001) + Boot("Spec.Other", 2003)) +
                  Section("boot_signatures", Boot("Spec.Later", 2002))));
    ASSERT_EQ(Reload(), 0);
    ASSERT_EQ(Tables().slots[engine::kBootSignatures].count, 1);
    EXPECT_EQ(std::string(
                  reinterpret_cast<const char*>(Tables().slots[engine::kBootSignatures].Record(0))),
              "Spec.Later*");
    EXPECT_EQ(Tables().installedTotal, 1u);
    // Two blocks also prove that the first section's records and list were released when the
    // second took their place.
    EXPECT_EQ(heap::LiveBlocks(), baseline + 2);  // records and the memory list
}

TEST_F(PatternFileTest, FewerRecordsThanTheSetInstalledBeforeGivesMinus98) {
    Write("HVX$PTN.101", Compile(FullSet()));
    ASSERT_EQ(Load(), 0);
    // Nine records against ten installed is one too few.
    Write("HVX$PTN.101", Compile(RepairOnly(9)));
    EXPECT_EQ(Reload(), -98);
    ExpectNothingInstalled();
    // The total of the last successful load stays, across failures and FreePatternTables.
    EXPECT_EQ(Tables().installedTotal, 10u);
    // The second try fails in the same way, so a refused file doesn't lower the mark. Ten records,
    // an equal number, then pass.
    EXPECT_EQ(Reload(), -98);
    Write("HVX$PTN.101", Compile(RepairOnly(10)));
    EXPECT_EQ(Reload(), 0);
}

TEST_F(PatternFileTest, DamagedFilesAreRefusedWithTheirCodes) {
    const std::vector<uint8_t> good = Compile(FullSet());
    // A section is a 12-byte header followed by its records. Two boot records of 42 bytes put the
    // file signatures' header at offset 96.
    const size_t bootRecords = 12, fileHeader = 12 + 2 * 42;
    struct Case {
        const char* what;
        size_t at;        // byte to change (ignored when cut)
        uint8_t xorWith;  // 0: no change
        size_t cut;       // file length, 0: whole file
        // Decides which checks apply. Damaged or missing record bytes matter only in a section
        // that is loaded, but tag, mark and version are checked in stepped-over headers as well,
        // since the reader needs them to find its way.
        uint8_t sections;
        int16_t result;
    };
    // A cut at fileHeader + 12 + 41 leaves the first file record one byte short, which gives -2 if
    // the section is asked for. A later header that is cut off simply ends the file, with result
    // 0.
    const Case cases[] = {
        {"record byte of a loaded section", bootRecords + 5, 0x01, 0, 0x6F, -3},
        {"record byte of a stepped-over section", bootRecords + 5, 0x01, 0, 0x02, 0},
        {"CRC field", 6, 0x80, 0, 0x6F, -3},
        {"unknown tag", fileHeader, 0x40, 0, 0x6F, -1},
        {"unknown tag of a stepped-over section", fileHeader, 0x40, 0, 0x01, -1},
        {"mark", fileHeader + 2, 0x01, 0, 0x6F, -1},
        {"header version", fileHeader + 10, 0x01, 0, 0x6F, -99},
        {"header version of a stepped-over section", fileHeader + 10, 0x01, 0, 0x01, -99},
        {"cut inside loaded records", 0, 0, fileHeader + 12 + 41, 0x6F, -2},
        {"cut inside stepped-over records", 0, 0, fileHeader + 12 + 41, 0x01, 0},
        {"cut inside a header", 0, 0, fileHeader + 11, 0x6F, 0},
        {"cut after one header byte", 0, 0, fileHeader + 1, 0x6F, 0},
        // Not one whole header: no pattern set, not an empty one.
        {"cut inside the first header", 0, 0, 11, 0x6F, -1},
        {"cut after the first byte", 0, 0, 1, 0x6F, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        if (c.xorWith)
            bytes[c.at] ^= c.xorWith;
        if (c.cut)
            bytes.resize(c.cut);
        Write("HVX$PTN.101", bytes);
        // Clears the total of the case before; otherwise a file cut down to two records could give
        // -98 instead of its own code.
        engine::MutableTables() = {};
        EXPECT_EQ(Load(c.sections), c.result);
        if (c.result != 0)
            ExpectNothingInstalled();
        // Releases what a successful case installed, so the block count has to come back to the
        // baseline for good and refused files alike.
        engine::FreePatternTables();
        EXPECT_EQ(heap::LiveBlocks(), baseline);
    }
    // A file cut inside a header keeps the sections before it.
    std::vector<uint8_t> cut(good.begin(), good.begin() + fileHeader + 5);
    Write("HVX$PTN.101", cut);
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(Tables().slots[engine::kBootSignatures].count, 2);
    EXPECT_EQ(Tables().slots[engine::kFileSignatures].count, 0);
    // An empty file is no pattern set either.
    Write("HVX$PTN.101", {});
    // The load before installed two records, yet the result is -1 and not -98: having no set at
    // all is found first.
    EXPECT_EQ(Reload(), -1);
    ExpectNothingInstalled();
}

// A section of 64 KB or more lies outside the format: no block holds it. It is
// refused when asked for and stepped over otherwise.
TEST_F(PatternFileTest, ASectionOf64KOrMoreIsRefusedWhenAskedFor) {
    auto boot = [](int records) {
        std::string body;
        for (int i = 0; i < records; ++i)
            body += Boot("B", 1);
        return "version = 101\n" + Section("boot_signatures", body, "unchecked = true\n") +
               Section("com_repair", "[[section.record]]\nnumber = 1\n");
    };
    Write("HVX$PTN.101", Compile(boot(1560)));  // 65,520 bytes
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(Tables().slots[engine::kBootSignatures].count, 1560);
    Write("HVX$PTN.101", Compile(boot(1561)));  // 65,562 bytes
    // This file has 1562 records against 1561 installed, so the refusal comes from the section's
    // size and not from the record count.
    EXPECT_EQ(Reload(), -1);
    ExpectNothingInstalled();
    engine::MutableTables() = {};
    // Mask 0x20 asks for com_repair alone.
    ASSERT_EQ(Load(0x20), 0);
    EXPECT_EQ(Tables().slots[engine::kComRepair].count, 1);
}

TEST_F(PatternFileTest, AFailedLoadReleasesTheSetInstalledBefore) {
    Write("HVX$PTN.101", Compile(FullSet()));
    ASSERT_EQ(Load(), 0);
    std::vector<uint8_t> bad = Compile(FullSet());
    // Byte 20 lies in the first boot record, which starts at 12, so the checksum no longer fits.
    bad[20] ^= 1;
    Write("HVX$PTN.101", bad);
    // Uses Load and not Reload: nothing is freed beforehand, so the loader itself must let go of
    // the old set even though the new one fails.
    EXPECT_EQ(Load(), -3);
    ExpectNothingInstalled();
}

// The load with the N-th block missing, for N = 0, 1, 2, ... until the load
// gets every block it asks for: a missing record block gives -1, a missing key
// index -99, in that order, and nothing is installed or left behind; a missing
// memory list leaves that list empty and the set installed.
TEST_F(PatternFileTest, EveryMissingBlockIsHandledWithoutLeaks) {
    Write("HVX$PTN.101", Compile(FullSet()));
    ASSERT_EQ(Load(), 0);
    // The sizes with all blocks granted are the measure for the loop below: a shorter list means
    // that a block was still missing.
    const size_t bootList = Tables().BootMemoryList().size();
    const size_t fileList = Tables().FileMemoryList().size();
    ASSERT_GT(bootList, 0u);
    ASSERT_GT(fileList, 0u);
    engine::FreePatternTables();
    int16_t previous = -1;
    for (long n = 0;; ++n) {
        // The loop has no end condition of its own, so this cap stops it should the lists never
        // become complete.
        ASSERT_LT(n, 100) << "the load never got every block";
        SCOPED_TRACE(n);
        // Each round starts with a total of 0, so -98 can't mix with the codes expected here.
        engine::MutableTables() = {};
        heap::FailAfter(n);
        const int16_t result = Load();
        // Switched off right after the load, so the checks and the test's own work get their
        // memory.
        heap::FailAfter(-1);
        ASSERT_TRUE(result == -1 || result == -99 || result == 0) << result;
        // -1 (records) before -99 (key index) before 0: never back.
        const auto rank = [](int16_t r) { return r == -1 ? 0 : r == -99 ? 1 : 2; };
        EXPECT_GE(rank(result), rank(previous));
        previous = result;
        if (result != 0) {
            ExpectNothingInstalled();
            continue;
        }
        // FullSet has the keys 0x2E and 0xE9. A missing key index fails the load, so result 0 must
        // come with both groups.
        EXPECT_EQ(Tables().KeyIndex().size(), 2u);
        const size_t boot = Tables().BootMemoryList().size();
        const size_t file = Tables().FileMemoryList().size();
        // A list is whole or absent; a partly filled one would silently leave records out.
        EXPECT_TRUE(boot == 0 || boot == bootList);
        EXPECT_TRUE(file == 0 || file == fileList);
        engine::FreePatternTables();
        EXPECT_EQ(heap::LiveBlocks(), baseline);
        // Both lists at full size mean that no request was refused, so further rounds would add
        // nothing.
        if (boot == bootList && file == fileList)
            break;
    }
}

TEST_F(PatternFileTest, FreePatternTablesEmptiesEverySlot) {
    Write("HVX$PTN.101", Compile(FullSet()));
    ASSERT_EQ(Load(), 0);
    EXPECT_GT(heap::LiveBlocks(), baseline);
    engine::FreePatternTables();
    ExpectNothingInstalled();
    // The total stays, because the next load is compared with it.
    EXPECT_EQ(Tables().installedTotal, 10u);
}

// The shipped set loads whole with both programs' masks: every table holds as
// many records as its source section gives.
TEST_F(PatternFileTest, ShippedSetLoadsWithTheRecordCountsOfItsSource) {
    // The path comes from a macro set by the build. Without the pattern source the test is
    // skipped, not failed.
    const std::filesystem::path source =
        std::filesystem::path(ZORVO_SOURCE_DIR) / "patterns" / "zorvo.toml";
    if (!std::filesystem::exists(source))
        GTEST_SKIP() << "no shipped pattern set in this tree";
    std::ifstream in(source, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const toml::table document = toml::parse(text, source.string());
    // Must follow the slot order of the engine's tables, because the position here is used as the
    // slot number.
    const char* types[] = {"file_signatures", "boot_signatures", "virus_names", "builtin_detection",
                           "four_text",       "com_repair",      "exe_repair"};
    uint16_t inSource[engine::kTableSlots] = {};
    for (const toml::node& section : *document["section"].as_array()) {
        const toml::table& table = *section.as_table();
        for (size_t slot = 0; slot < engine::kTableSlots; ++slot) {
            if (table["type"].value_or(std::string()) == types[slot]) {
                const toml::array* records = table["record"].as_array();
                // A section without records gives a null array and adds 0. Counts of one type are
                // summed while the loader keeps the last section, so the comparison below needs
                // sources with at most one filled section per type.
                inSource[slot] += records ? static_cast<uint16_t>(records->size()) : 0;
            }
        }
    }
    const zrvoptn::CompiledPatternFile compiled = zrvoptn::CompilePattern(text, source.string());
    // The file name is made from the compiled version, so its extension fits what the loader
    // searches for.
    Write(zrvoptn::PatternFileName(compiled.version), compiled.bytes);
    for (uint8_t sections : {engine::kMenuProgramSections, engine::kCommandLineSections}) {
        // The conversion makes the trace print a number; a uint8_t would appear as a character.
        SCOPED_TRACE(int{sections});
        // The command-line mask follows the menu mask, and each must start without the other's
        // total.
        engine::MutableTables() = {};
        ASSERT_EQ(Load(sections), 0);
        uint32_t total = 0;
        for (size_t slot = 0; slot < engine::kTableSlots; ++slot) {
            const bool asked = sections & engine::kSectionTypes[slot].selectionBit;
            EXPECT_EQ(Tables().slots[slot].count, asked ? inSource[slot] : 0) << types[slot];
            // Built-in detection is loaded when asked for but left out of installedTotal.
            if (asked && slot != engine::kBuiltinDetection)
                total += inSource[slot];
        }
        EXPECT_EQ(Tables().installedTotal, total);
        // An empty source would satisfy the equalities above, so the two signature tables must
        // hold something.
        EXPECT_GT(Tables().slots[engine::kFileSignatures].count, 0);
        EXPECT_GT(Tables().slots[engine::kBootSignatures].count, 0);
        engine::FreePatternTables();
    }
}

}  // namespace
