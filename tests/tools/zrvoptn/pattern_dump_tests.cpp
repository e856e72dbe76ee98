// zrvoptn dump: the source it writes, and that compiling a dump gives back the
// dumped file byte for byte, for sound, damaged and foreign files alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/zrvoptn/pattern_source.h"

namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::filesystem::path kHere = ZRVOPTN_TEST_DIR;

std::vector<uint8_t> Golden() {
    return zrvoptn::CompilePatternSource(ReadText(kHere / "dump_golden.toml"), "dump_golden.toml");
}

void ExpectRoundTrip(const std::vector<uint8_t>& bytes, std::optional<uint16_t> version = {}) {
    const std::string source = zrvoptn::DumpPatternFile(bytes, version);
    std::vector<uint8_t> again;
    ASSERT_NO_THROW(again = zrvoptn::CompilePatternSource(source, "dump.toml")) << source;
    EXPECT_EQ(again, bytes) << source;
}

TEST(DumpPatternFile, WritesTheSourceThatCompiledTheFile) {
    EXPECT_EQ(zrvoptn::DumpPatternFile(Golden()), ReadText(kHere / "dump_golden.toml"));
}

TEST(DumpPatternFile, DamagedFileUsesTheEscapeHatches) {
    std::vector<uint8_t> bytes = zrvoptn::CompilePatternSource(R"(version = 5
[[section]]
type = "com_repair"
[[section.record]]
number = 1
[[section]]
type = "com_repair"
[[section.record]]
number = 2
[[section.record]]
number = 3
)",
                                                               "t.toml");
    bytes[2] = 0x99;                 // mark of the first section
    bytes[10] = 4;                   // its version
    bytes[12 + 9] ^= 0x01;           // a record byte: its CRC no longer holds
    bytes.resize(bytes.size() - 4);  // the second section's last record cut
    EXPECT_EQ(zrvoptn::DumpPatternFile(bytes, 5), R"(# Pattern source written by zrvoptn dump.
version = 5

[[section]]
type = "com_repair"
mark = 0x1A99
section_version = 4
crc = 0xEFC26B3E

[[section.record]]
number = 1
method = 0
locator = 0x00
entry_distance = 0x0000
saved_count = 0
saved_offset = 0x0100

[[section]]
type = "com_repair"
count = 2
crc = 0x21F9CD8F

[[section.record]]
number = 2
method = 0
locator = 0x00
entry_distance = 0x0000
saved_count = 0
saved_offset = 0x0000

# Bytes that do not form a section the loader reads on from.
[[section]]
type = "raw"
bytes = """
03 00 00 00 00 00
"""
)");
    ExpectRoundTrip(bytes, 5);
}

TEST(DumpPatternFile, RoundTripsOddRecordsAndHeaders) {
    const std::vector<uint8_t> golden = Golden();
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // Offsets into the golden file: the boot record starts at 12, its name at 12 + 0.
    const Case cases[] = {
        {"name without terminator", 12, std::vector<uint8_t>(16, 0x00)},
        {"name byte not ASCII", 12, {0x7F}},
        {"name spare set", 12 + 16, {0x00}},
        {"virus number 0", 12 + 20, {0xFF, 0xFF}},
        {"length 0", 12 + 26, {0x00}},
        {"length 20", 12 + 26, {0x14}},
        {"bytes beyond the length", 12 + 41, {0x00}},
        {"unknown tag", 12 + 42, {0x00, 0x00}},
        {"count beyond the file", 12 + 42 + 4, {0xFF, 0xFF}},
        {"header version over 999", 10, {0xE8, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = golden;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            bytes[c.at + i] ^= c.bytes[i] ? c.bytes[i] : 0xFF;
        ExpectRoundTrip(bytes);
    }
    for (size_t cut : {0, 5, 11, 12, 13, 53, 54, 60, 65})
        ExpectRoundTrip(std::vector<uint8_t>(golden.begin(), golden.begin() + cut));
}

TEST(DumpPatternFile, RoundTripsUnsortedAndOversizedTables) {
    // Key bytes E9 E9 2E EB, as a foreign file may hold them.
    std::string source = "version = 1\n[[section]]\ntype = \"file_signatures\"\nunchecked = true\n";
    for (int key : {0xE9, 0xE9, 0x2E, 0xEB})
        source += "[[section.record]]\nname = \"K\"\nkey = " + std::to_string(key) +
                  "\nnumber = 1\nsignature = \"90\"\n";
    ExpectRoundTrip(zrvoptn::CompilePatternSource(source, "t.toml"));
    // A section of 65,562 bytes, beyond what a source may ask for.
    std::vector<uint8_t> big = {0x1A, 0xA9, 0xBD, 0x1A, 0x19, 0x06, 0, 0, 0, 0, 1, 0};
    big.resize(12 + 1561 * 42, 0xFF);
    ExpectRoundTrip(big);
}

TEST(DumpPatternFile, RoundTripsRandomDamage) {
    const std::vector<uint8_t> golden = Golden();
    std::mt19937 random(1234);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> bytes = golden;
        int changes = 1 + trial % 8;
        for (int i = 0; i < changes; ++i)
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        if (trial % 3 == 0)
            bytes.resize(random() % bytes.size());
        SCOPED_TRACE(trial);
        ExpectRoundTrip(bytes);
    }
    for (size_t size : {1, 7, 100, 3000}) {
        std::vector<uint8_t> noise(size);
        for (uint8_t& b : noise)
            b = static_cast<uint8_t>(random());
        ExpectRoundTrip(noise);
    }
}

TEST(DumpPatternFile, RoundTripsTheShippedSet) {
    const std::filesystem::path shipped = std::filesystem::path(ZORVO_SOURCE_DIR) / "patterns";
    if (!std::filesystem::exists(shipped))
        GTEST_SKIP() << "no shipped pattern set in this tree";
    int sources = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shipped)) {
        if (entry.path().extension() != ".toml")
            continue;
        SCOPED_TRACE(entry.path().string());
        zrvoptn::CompiledPatternFile compiled =
            zrvoptn::CompilePattern(ReadText(entry.path()), entry.path().string());
        ExpectRoundTrip(compiled.bytes, compiled.version);
        ++sources;
    }
    EXPECT_GT(sources, 0);
}

}  // namespace
