// The pattern compiler: stored bytes of every section kind, and the refusals
// of bad sources with their file:line and reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/crc32.h"
#include "tools/zrvoptn/pattern_source.h"

namespace {

// Compiles small TOML sources and compares the result byte for byte with files put together by
// hand, or compares the refusal with its exact line and wording. The hex reader here skips blanks
// and newlines and turns pairs of digits into bytes, and a second helper puts a header in front of
// such records. Larger sources are generated from a record text with a fixed number of lines, so
// the line numbers in the expected messages can be calculated.
std::vector<uint8_t> FromHex(std::string_view text) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '\n')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The 12-byte header written from the format: tag, mark, count, CRC of the stored records, version.
std::vector<uint8_t> Section(uint16_t tag, uint16_t count, const std::vector<uint8_t>& records,
                             uint16_t version) {
    uint32_t crc = engine::Crc32(records);
    // Numbers are stored low byte first, so tag 0xA81A becomes 1A A8 and version 7 becomes 07 00.
    std::vector<uint8_t> out = {uint8_t(tag),
                                uint8_t(tag >> 8),
                                0xBD,
                                0x1A,
                                uint8_t(count),
                                uint8_t(count >> 8),
                                uint8_t(crc),
                                uint8_t(crc >> 8),
                                uint8_t(crc >> 16),
                                uint8_t(crc >> 24),
                                uint8_t(version),
                                uint8_t(version >> 8)};
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

TEST(CompilePatternSource, StoresEveryKindOfRecordAsTheFileLayoutSays) {
    // Most of the word values have two different bytes, such as 0x1234, so a swapped byte order or
    // a misplaced field shows up in the comparison.
    const char* source = R"(version = 7
[[section]]
type = "file_signatures"
[[section.record]]
name = "AB"
flags = 0x09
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
type = "four_text"
[[section.record]]
number = 1
texts = ["a", "b", "c", "d"]
extra = "01 02 03 04 05 06 07"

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

[[section]]
type = "boot_signatures"

[[section]]
type = "raw"
bytes = "01 02 03"
)";
    // Names: bytes 0-14 complemented, byte 15 plain; signature bytes 27-41 complemented.
    std::vector<uint8_t> expected = Section(0xA81A, 1, FromHex(R"(
        BE BD FF FF FF FF FF FF FF FF FF FF FF FF FF 00
        00 09 E9 02 34 12 02 01 04 03 03
        4B F6 32 FF FF FF FF FF FF FF FF FF FF FF FF)"),
                                            7);
    // Sections are stored one after the other in source order, so these calls must keep the order
    // of the source above.
    auto append = [&](const std::vector<uint8_t>& more) {
        expected.insert(expected.end(), more.begin(), more.end());
    };
    // Virus names: bytes 2-16 complemented.
    append(Section(0xAA1A, 1, FromHex("8D 13 B1 FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00"), 7));
    // A record is the number, four texts of 16 bytes and the 7 extra bytes, 73 in all. Each text
    // has 15 complemented bytes and a plain zero: 'a' is 0x61 and is stored as 9E, and the unused
    // places are stored as FF.
    std::string fourText = "01 00";
    for (const char* letter : {"9E", "9D", "9C", "9B"})
        fourText += std::string(" ") + letter + " FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00";
    append(Section(0xAC1A, 1, FromHex(fourText + " 01 02 03 04 05 06 07"), 7));
    // Ten bytes: a word for the number, one byte each for method and locator, then three words.
    // Entry distance 0x0304 is stored as 04 03.
    append(Section(0xAD1A, 1, FromHex("02 01 01 10 04 03 05 00 07 06"), 7));
    // Here the method takes a whole word, 03 00, unlike the single byte in a COM repair record, so
    // the record has 12 bytes.
    append(Section(0xAE1A, 1, FromHex("FF FF 03 00 02 01 04 03 06 05 08 07"), 7));
    // A section without records is still written, as a bare header with count 0.
    append(Section(0xA91A, 0, {}, 7));
    // A raw section is copied as it stands, with no header or CRC.
    append({1, 2, 3});

    zrvoptn::CompiledPatternFile compiled = zrvoptn::CompilePattern(source, "t.toml");
    EXPECT_EQ(compiled.bytes, expected);
    EXPECT_EQ(compiled.version, 7);
    // The source lists seven sections, but the raw one is not counted.
    EXPECT_EQ(compiled.sections, 6u);
    EXPECT_EQ(compiled.records, 5u);
    // The version is padded to three digits to form the extension.
    EXPECT_EQ(zrvoptn::PatternFileName(compiled.version), "HVX$PTN.007");
}

// The given header values replace the calculated ones: the count says 9 although no record
// follows, and the section's version 100 (0x64) wins over the file's 101.
TEST(CompilePatternSource, HeaderOverridesReproduceForeignFiles) {
    const char* source = R"(version = 101
[[section]]
type = "com_repair"
mark = 0x1234
count = 9
crc = 0xDEADBEEF
section_version = 100
)";
    EXPECT_EQ(zrvoptn::CompilePatternSource(source, "t.toml"),
              FromHex("1A AD 34 12 09 00 EF BE AD DE 64 00"));
}

TEST(CompilePatternSource, RawRecordsAreWrittenWithTheSectionsComplementing) {
    std::string hex;
    // The value 00 at byte 20 lies outside both complemented ranges, so it must come out
    // unchanged.
    for (int i = 0; i < 42; ++i)
        hex += (i ? " " : "") + std::string(i == 20 ? "00" : "11");
    const std::string source =
        "version = 1\n[[section]]\ntype = \"boot_signatures\"\n"
        "[[section.record]]\nraw = \"" +
        hex + "\"\n";
    std::vector<uint8_t> record(42, 0x11);
    record[20] = 0;
    // Bytes 0 to 14 and 27 to 41 are complemented, so 0x11 becomes 0xEE there. Raw input is
    // therefore given in plain form, not as it is stored.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})
        record[i] ^= 0xFF;
    for (int i = 27; i < 42; ++i)
        record[i] ^= 0xFF;
    EXPECT_EQ(zrvoptn::CompilePatternSource(source, "t.toml"), Section(0xA91A, 1, record, 1));
}

// The text must stay six lines long, because the expected line numbers of later records are
// calculated from that.
std::string FileRecord(int key, int hops) {
    return "[[section.record]]\nname = \"K\"\nkey = " + std::to_string(key) +
           "\nhops = " + std::to_string(hops) + "\nnumber = 1\nsignature = \"90 90\"\n";
}

std::string ManyRecords(const char* type, int count, bool distinctKeys) {
    std::string source = std::string("version = 1\n[[section]]\ntype = \"") + type + "\"\n";
    for (int i = 0; i < count; ++i)
        source += FileRecord(distinctKeys ? i : 0, 0);
    return source;
}

// The name in what also becomes the test's name, so it must be unique and made of characters
// GoogleTest accepts there. The message is compared in full, file name and line included.
struct Refusal {
    const char* what;
    std::string source;
    std::string message;
};

// GoogleTest finds this function by its name and prints the short case name instead of the raw
// bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.what;
}

class CompileRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(CompileRefusal, NamesTheLineAndTheReason) {
    // If nothing is thrown, the FAIL line is reached. An exception of another type is not caught
    // here, and GoogleTest then reports the test as failed.
    try {
        zrvoptn::CompilePatternSource(GetParam().source, "bad.toml");
        FAIL() << "accepted";
    } catch (const zrvoptn::PatternSourceError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

const std::string kFileHead = "version = 1\n[[section]]\ntype = \"file_signatures\"\n";

INSTANTIATE_TEST_SUITE_P(
    Sources, CompileRefusal,
    testing::Values(
        Refusal{"NameOver15",
                kFileHead + "[[section.record]]\nname = \"Spec.Builtin5005\"\nnumber = 1\n"
                            "signature = \"90\"\n",
                "bad.toml:5: field 'name' \"Spec.Builtin5005\" has 16 characters; a name has at "
                "most 15"},
        Refusal{"EmptySignature",
                kFileHead + "[[section.record]]\nname = \"A\"\nnumber = 1\nsignature = \"\"\n",
                "bad.toml:7: the signature has 0 bytes; it must have 1 to 15"},
        Refusal{"SignatureOf16",
                kFileHead + "[[section.record]]\nname = \"A\"\nnumber = 1\n"
                            "signature = \"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\"\n",
                "bad.toml:7: the signature has 16 bytes; it must have 1 to 15"},
        Refusal{"SectionOf65536Bytes", ManyRecords("boot_signatures", 1561, false),
                "bad.toml:2: the section's 1561 records take 65562 bytes; a section must stay "
                "below 65536 bytes"},
        Refusal{"RecordsBeyondTheCount",
                [] {
                    // The unchecked field does not help here: the header keeps the count in 16
                    // bits, so 65536 records cannot be written down.
                    std::string source =
                        "version = 1\n[[section]]\ntype = \"com_repair\"\nunchecked = true\n";
                    for (int i = 0; i < 65536; ++i)
                        source += "[[section.record]]\nnumber = 1\n";
                    return source;
                }(),
                "bad.toml:2: the section has 65536 records; a section holds at most 65535"},
        Refusal{"KeyByte256", ManyRecords("file_signatures", 256, true),
                "bad.toml:" + std::to_string(4 + 255 * 6) +
                    ": more than 255 different key bytes in the file signature table (key byte "
                    "0xFF is the 256th)"},
        Refusal{"KeyBytesNotAscending", kFileHead + FileRecord(0xE9, 0) + FileRecord(0x2E, 0),
                "bad.toml:10: file signature records must be grouped by ascending key byte: key "
                "byte 0x2E follows 0xE9"},
        Refusal{"HopsNotAscending", kFileHead + FileRecord(0xE9, 2) + FileRecord(0xE9, 1),
                "bad.toml:10: file signature records of key byte 0xE9 must be sorted by "
                "ascending hop count: hop count 1 follows 2"},
        Refusal{"UnknownRecordField",
                kFileHead + "[[section.record]]\nname = \"A\"\nnumber = 1\nsignature = \"90\"\n"
                            "hop = 1\n",
                "bad.toml:8: unknown field 'hop' in a file_signatures record"},
        Refusal{"UnknownSectionField", kFileHead + "records = 1\n",
                "bad.toml:4: unknown field 'records' in a section"},
        Refusal{"UnknownTopField", "version = 1\nname = \"x\"\n",
                "bad.toml:2: unknown field 'name' in the pattern source"},
        Refusal{"UnknownSectionType", "version = 1\n[[section]]\ntype = \"signatures\"\n",
                "bad.toml:3: unknown section type 'signatures'"},
        Refusal{"NumberZero",
                kFileHead + "[[section.record]]\nname = \"A\"\nnumber = 0\nsignature = \"90\"\n",
                "bad.toml:6: virus number 0 is not allowed: every caller reads 0 as no virus"},
        Refusal{"MissingSignature", kFileHead + "[[section.record]]\nname = \"A\"\nnumber = 3\n",
                "bad.toml:4: missing field 'signature' in a file_signatures record"},
        Refusal{"FlagsOutOfRange",
                kFileHead + "[[section.record]]\nname = \"A\"\nflags = 256\nnumber = 1\n"
                            "signature = \"90\"\n",
                "bad.toml:6: field 'flags' is 256; it must lie between 0 and 255"},
        Refusal{"BadHex",
                kFileHead + "[[section.record]]\nname = \"A\"\nnumber = 1\nsignature = \"9G\"\n",
                "bad.toml:7: field 'signature': 'G' is not a hex digit"},
        Refusal{"RawOfWrongLength",
                "version = 1\n[[section]]\ntype = \"com_repair\"\n[[section.record]]\n"
                "raw = \"00 01\"\n",
                "bad.toml:5: field 'raw' has 2 bytes; a com_repair record has 10"},
        Refusal{"VersionMissing", "[[section]]\ntype = \"com_repair\"\n",
                "bad.toml:1: missing field 'version' (the pattern version, 0 to 999)"},
        Refusal{"VersionOver999", "version = 1000\n",
                "bad.toml:1: field 'version' is 1000; it must lie between 0 and 999"},
        Refusal{"TomlSyntax", "version = 1\n[[section]\n",
                "bad.toml:2: Error while parsing table header: expected ']', saw '\\n'"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.what; });

// The key bytes run 0xE9, 0xE9, 0x2E, 0xEB, which breaks the ascending order. The same order is
// refused without the unchecked field; with it, all four records are written.
TEST(CompilePatternSource, UncheckedSectionsMayBreakTheTableRules) {
    const std::string source =
        "version = 1\n[[section]]\ntype = \"file_signatures\"\n"
        "unchecked = true\n" +
        FileRecord(0xE9, 0) + FileRecord(0xE9, 0) + FileRecord(0x2E, 0) + FileRecord(0xEB, 0);
    EXPECT_EQ(zrvoptn::CompilePatternSource(source, "t.toml").size(), 12u + 4 * 42);
}

// 1560 records take 65520 bytes. One more would make 65562, the size that the refusal cases above
// expect to be turned down, so the two tests hold the limit from both sides.
TEST(CompilePatternSource, LargestSectionBelow64KIsAccepted) {
    EXPECT_EQ(
        zrvoptn::CompilePatternSource(ManyRecords("boot_signatures", 1560, false), "t.toml").size(),
        12u + 1560 * 42);
}

}  // namespace
