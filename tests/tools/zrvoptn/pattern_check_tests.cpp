// zrvoptn check: the report on sound and damaged files, with the engine's own
// loader results; and the command line around build, dump and check.
#include "tools/zrvoptn/pattern_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "tools/zrvoptn/pattern_source.h"

namespace {

// Feeds compiled pattern files, sound or with chosen bytes changed, to the checker and compares
// the whole report text, including what the engine's loader returns for two sets of sections. The
// small source here is shared by most of the tests, and the byte positions they damage follow from
// its layout. The second half runs the built command through the shell in a temporary folder and
// judges it by exit status, output and the files it leaves.
const char* kSource = R"(version = 101
[[section]]
type = "boot_signatures"
[[section.record]]
name = "Spec.Boot"
number = 2001
signature = "FA 33 C0 8E D0"
[[section]]
type = "com_repair"
[[section.record]]
number = 1001
method = 1
[[section.record]]
number = 1002
)";

// The sizes follow from headers of 12 bytes: the boot section takes 12 + 42 = 54 bytes, so the
// second one starts at byte 54 and takes 12 + 2 * 10 = 32, which makes 86 in all.
TEST(CheckPatternFile, ReportsEverySectionAndTheLoadersResults) {
    std::vector<uint8_t> bytes = zrvoptn::CompilePatternSource(kSource, "t.toml");
    zrvoptn::PatternCheck check = zrvoptn::CheckPatternFile(bytes, "HVX$PTN.101");
    EXPECT_EQ(check.report,
              "HVX$PTN.101: 86 bytes, pattern version 101 from the file name\n"
              "section 1 at byte 0: tag 0xA91A (boot_signatures), 1 record of 42 bytes, version "
              "101, CRC 0xC7AB0E5F: good\n"
              "section 2 at byte 54: tag 0xAD1A (com_repair), 2 records of 10 bytes, version 101, "
              "CRC 0xE900CCF0: good\n"
              "ReadPatternFile with sections 0x6F (ZRVO) returns 0\n"
              "ReadPatternFile with sections 0x0F (ZRVOSCAN) returns 0\n"
              "result: good\n");
    EXPECT_FALSE(check.damaged);
}

TEST(CheckPatternFile, NamesTheDamagedSection) {
    std::vector<uint8_t> bytes = zrvoptn::CompilePatternSource(kSource, "t.toml");
    // Section start 54, header 12, then the fourth byte of the first record. The stored CRC stays
    // as it was, so the records no longer agree with it.
    bytes[54 + 12 + 3] ^= 0x01;            // a COM repair record byte
    // A header needs 12 bytes, so these three are reported as the end of the file instead of as a
    // section.
    bytes.insert(bytes.end(), {1, 2, 3});  // and a piece of a header
    zrvoptn::PatternCheck check = zrvoptn::CheckPatternFile(bytes, "x/HVX$PTN.101");
    EXPECT_EQ(check.report,
              "x/HVX$PTN.101: 89 bytes, pattern version 101 from the file name\n"
              "section 1 at byte 0: tag 0xA91A (boot_signatures), 1 record of 42 bytes, version "
              "101, CRC 0xC7AB0E5F: good\n"
              "section 2 at byte 54: tag 0xAD1A (com_repair), 2 records of 10 bytes, version 101, "
              "CRC 0xE900CCF0: DAMAGED, the records give CRC 0x6EA607B3\n"
              "3 bytes of an incomplete header at byte 86: the end of the file\n"
              "ReadPatternFile with sections 0x6F (ZRVO) returns -3\n"
              "ReadPatternFile with sections 0x0F (ZRVOSCAN) returns 0\n"
              "result: DAMAGED\n");
    EXPECT_TRUE(check.damaged);
    // The same damage gives different results by section set: 0x6F meets the bad repair section
    // and returns -3, while 0x0F still returns 0. Both fields must therefore be checked.
    EXPECT_EQ(check.menuResult, -3);
    EXPECT_EQ(check.scannerResult, 0);
}

TEST(CheckPatternFile, HeaderFaultsAndTheirLoaderCodes) {
    std::vector<uint8_t> bytes = zrvoptn::CompilePatternSource(kSource, "t.toml");
    // The mark is stored low byte first, so clearing byte 2 turns 0x1ABD into 0x1A00. The CRC does
    // not cover the header, and the report names the mark alone.
    bytes[2] = 0x00;  // the boot section's mark
    // The version is at byte 10 of a header, and 54 + 10 = 64.
    bytes[64] = 100;  // the COM section's version
    // The second section's records start at byte 66. Cutting 86 bytes to 81 leaves 15 of their 20,
    // so this section has two faults and the report must list both.
    bytes.resize(bytes.size() - 5);
    zrvoptn::PatternCheck check = zrvoptn::CheckPatternFile(bytes, "PATTERNS.BIN");
    EXPECT_EQ(check.report,
              "PATTERNS.BIN: 81 bytes, no three-digit extension: checked as HVX$PTN.101\n"
              "section 1 at byte 0: tag 0xA91A (boot_signatures), 1 record of 42 bytes, version "
              "101, CRC 0xC7AB0E5F: DAMAGED, mark 0x1A00 is not 0x1ABD\n"
              "section 2 at byte 54: tag 0xAD1A (com_repair), 2 records of 10 bytes, version 100, "
              "CRC 0xE900CCF0: DAMAGED, version 100 is not the file's 101, the records end early: "
              "15 of 20 bytes present\n"
              "ReadPatternFile with sections 0x6F (ZRVO) returns -1\n"
              "ReadPatternFile with sections 0x0F (ZRVOSCAN) returns -1\n"
              "result: DAMAGED\n");
}

TEST(CheckPatternFile, StopsAtAnUnknownTag) {
    std::vector<uint8_t> bytes = zrvoptn::CompilePatternSource(kSource, "t.toml");
    // The tag tells how long a record is. Without a known one the checker cannot work out where
    // the next header begins, so it gives no record size and stops there.
    bytes[54] = 0x1B;  // the COM section's tag becomes 0xAD1B
    zrvoptn::PatternCheck check = zrvoptn::CheckPatternFile(bytes, "HVX$PTN.101");
    EXPECT_EQ(check.report,
              "HVX$PTN.101: 86 bytes, pattern version 101 from the file name\n"
              "section 1 at byte 0: tag 0xA91A (boot_signatures), 1 record of 42 bytes, version "
              "101, CRC 0xC7AB0E5F: good\n"
              "section 2 at byte 54: tag 0xAD1B, 2 records, version 101, CRC 0xE900CCF0: DAMAGED, "
              "unknown tag, the sections after it cannot be told apart\n"
              "ReadPatternFile with sections 0x6F (ZRVO) returns -1\n"
              "ReadPatternFile with sections 0x0F (ZRVOSCAN) returns -1\n"
              "result: DAMAGED\n");
}

TEST(CheckPatternFile, NamesASectionOf64KOrMore) {
    std::string source =
        "version = 101\n[[section]]\ntype = \"boot_signatures\"\nunchecked = true\n";
    // 1561 records of 42 bytes take 65562 bytes, just over the limit, while 1560 would take 65520.
    // The unchecked field in the source lets the compiler write the section anyway.
    for (int i = 0; i < 1561; ++i)
        source += "[[section.record]]\nname = \"B\"\nnumber = 1\nsignature = \"90 90\"\n";
    const std::vector<uint8_t> bytes = zrvoptn::CompilePatternSource(source, "t.toml");
    char crc[16];
    // The CRC is worked out here from the stored records, which begin after the 12-byte header,
    // and is printed with eight digits as in the report.
    std::snprintf(crc, sizeof crc, "0x%08X", engine::Crc32({bytes.data() + 12, bytes.size() - 12}));
    zrvoptn::PatternCheck check = zrvoptn::CheckPatternFile(bytes, "HVX$PTN.101");
    EXPECT_EQ(check.report,
              "HVX$PTN.101: 65574 bytes, pattern version 101 from the file name\n"
              "section 1 at byte 0: tag 0xA91A (boot_signatures), 1561 records of 42 bytes, "
              "version 101, CRC " +
                  std::string(crc) +
                  ": DAMAGED, the records take 65562 bytes; a section must stay below 65536\n"
                  "ReadPatternFile with sections 0x6F (ZRVO) returns -1\n"
                  "ReadPatternFile with sections 0x0F (ZRVOSCAN) returns -1\n"
                  "result: DAMAGED\n");
}

// The command itself, on files in a folder of its own.
class ZrvoptnCommand : public testing::Test {
  protected:
    // Random numbers in the folder name keep test processes that run at the same time out of each
    // other's files.
    void SetUp() override {
        std::random_device seed;
        folder = std::filesystem::temp_directory_path() /
                 ("zrvoptn-cli-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Runs zrvoptn with arguments; returns its exit status, stdout in out.
    int Run(const std::string& arguments, std::string& out) {
        // Output and errors go to separate files in the folder, so a test can still read the error
        // text after this returns. The arguments pass through the shell, and callers must quote
        // what it would expand.
        const std::string command = std::string(ZRVOPTN_COMMAND) + " " + arguments + " >" +
                                    (folder / "stdout").string() + " 2>" +
                                    (folder / "stderr").string();
        int status = std::system(command.c_str());
        out = Read(folder / "stdout");
        // system() returns a wait status, not the exit code itself; the macro takes the code out
        // of it.
        return WEXITSTATUS(status);
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder;
};

TEST_F(ZrvoptnCommand, BuildDumpAndCheck) {
    // The temporary stream closes at the end of this statement, so the source is complete on disk
    // before the command reads it.
    std::ofstream(folder / "set.toml") << kSource;
    const std::string out = (folder / "out").string();
    std::string text;
    ASSERT_EQ(Run("build " + (folder / "set.toml").string() + " -o " + out, text), 0);
    EXPECT_EQ(text, "zrvoptn: wrote " + out + "/HVX$PTN.101: 2 sections, 3 records, 86 bytes\n");
    const std::string file = out + "/HVX$PTN.101";

    // The quotes matter: without them the shell would replace $PTN in the file name with a
    // variable.
    ASSERT_EQ(Run("dump '" + file + "'", text), 0);
    // The dump is compiled again and the bytes are compared, so its text may differ from the
    // source in layout as long as it means the same.
    EXPECT_EQ(zrvoptn::CompilePatternSource(text, "dump"),
              zrvoptn::CompilePatternSource(kSource, "t.toml"));

    EXPECT_EQ(Run("check '" + file + "'", text), 0);
    EXPECT_NE(text.find("result: good\n"), std::string::npos) << text;
}

TEST_F(ZrvoptnCommand, RefusesBadSourcesAndCommandLines) {
    std::ofstream(folder / "bad.toml") << "version = 1\n[[section]]\ntype = \"nope\"\n";
    std::string text;
    EXPECT_EQ(Run("build " + (folder / "bad.toml").string() + " -o " + folder.string(), text), 1);
    EXPECT_EQ(Read(folder / "stderr"),
              (folder / "bad.toml").string() + ":3: unknown section type 'nope'\n");
    // A wrong command line gives 64, which keeps it apart from the 1 for a source that cannot be
    // compiled.
    EXPECT_EQ(Run("build", text), 64);
    EXPECT_EQ(Run("frobnicate", text), 64);
    EXPECT_EQ(Run("--help", text), 0);
    EXPECT_EQ(text.rfind("Usage: zrvoptn build SOURCE.toml -o DIR", 0), 0u);
}

}  // namespace
