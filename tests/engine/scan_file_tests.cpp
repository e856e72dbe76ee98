// ScanFile: opening, the first read, the EXE header, the wrapper check on
// COM files, and what reaches the caller.
#include "engine/scan_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/dos.h"
#include "platform/heap.h"
#include "program_files.h"
#include "signature_tables_fixture.h"

namespace engine::testing {
namespace {

const std::vector<uint8_t> kBody = {0x2A, 0x51, 0x7E, 0x13, 0x66};
const std::vector<uint8_t> kWrapper = {0x80, 0x3E, 0x00, 0x01, 0xE8, 0x75, 0x51, 0xE8, 0x00, 0x00,
                                       0x5A, 0x81, 0xEA, 0x3E, 0x00, 0x81, 0xEA, 0x03, 0x01};

class ScanFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tables_.FileSignatures(
            {{0xE9, 1, 100, 0, kBody, "Jumper"}, {0xEA, 0, 101, 0, {0xEA}, "Far"}});
    }
    TestTables tables_;
    ProgramFiles files_;
};

TEST_F(ScanFileTest, FileThatCannotBeOpenedIsClean) {
    const ScanResult result = ProgramFiles::ScanPath("C:\\MISSING.COM");
    EXPECT_EQ(result.number, 0);
    EXPECT_EQ(result.name, "");
    EXPECT_EQ(result.packerKind, kPlain);
}

TEST_F(ScanFileTest, FindReportsNumberNameAndPlainKind) {
    const ScanResult result =
        files_.Scan(Program(0x40).At(0, {0xE9, 0x20, 0x00}).At(0x23, kBody).Bytes());
    EXPECT_EQ(result.number, 100);
    EXPECT_EQ(result.name, "Jumper");
    EXPECT_EQ(result.packerKind, kPlain);
}

// DOS has a handful of handles: a scan that left its file open would soon run out.
TEST_F(ScanFileTest, FileIsClosedOnEveryWayOut) {
    const std::vector<std::vector<uint8_t>> files = {
        Program(27).Bytes(),
        Program(0x40).At(0, {'M', 'Z'}).Word(8, 0x100).Bytes(),
        Program(0x40).At(0, {0xE9, 0x20, 0x00}).At(0x23, kBody).Bytes(),
        Program(0x40).At(0, {0x41}).Bytes(),
        Program(0x40).At(0, {0xE9, 0x20, 0x00}).Bytes(),
    };
    std::vector<std::string> paths;
    for (size_t i = 0; i < files.size(); ++i)
        paths.push_back(files_.Put("F" + std::to_string(i) + ".COM", files[i]));
    for (int round = 0; round < 25; ++round)
        for (const std::string& path : paths)
            ProgramFiles::ScanPath(path);
    EXPECT_EQ(ProgramFiles::ScanPath(paths[2]).number, 100);
}

TEST_F(ScanFileTest, ScanTakesNoHeapBlocks) {
    const long before = platform::heap::LiveBlocks();
    files_.Scan(Program(0x40).At(0, {0xE9, 0x20, 0x00}).At(0x23, kBody).Bytes());
    EXPECT_EQ(platform::heap::LiveBlocks(), before);
}

// An EXE whose first read holds fewer bytes than header paragraphs + 64 is clean.
TEST_F(ScanFileTest, ExeHeaderCheckCountsParagraphsNotBytes) {
    auto exe = [](size_t size) {
        return Program(size)
            .At(0, {'M', 'Z'})
            .Word(8, 0x10)
            .Word(0x14, 0x20)
            .Word(0x16, 0xFFF0)
            .At(0x20, {0xEA})
            .Bytes();
    };
    EXPECT_EQ(files_.Scan(exe(79)).number, 0);
    EXPECT_EQ(files_.Scan(exe(80)).number, 101);
}

// A COM file that calls into the wrapper: the wrapper keeps the program's own
// first three bytes, E9 20 00, at 53, 57 and 58 of the block 52 bytes into it.
// The call's displacement is a 16-bit run-time offset: from 0x8000 on it
// still reaches forward, to a wrapper appended to a program of over 32 KB.
std::vector<uint8_t> Wrapped(size_t blockBytes, std::vector<uint8_t> wrapper = kWrapper,
                             uint16_t displacement = 0x100) {
    const size_t block = displacement + 3 + 52;
    Program p(block + 64, 0x00);
    p.At(0, {0xE8}).Word(1, displacement).At(0x23, kBody).At(block, wrapper);
    p.At(block + 53, {0xE9}).At(block + 57, {0x20, 0x00});
    std::vector<uint8_t> bytes = p.Bytes();
    bytes.resize(block + blockBytes);
    return bytes;
}

TEST_F(ScanFileTest, WrapperGivesBackTheProgramsFirstBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        uint16_t expected;
    };
    std::vector<uint8_t> otherWrapper = kWrapper;
    otherWrapper[18] = 0x02;
    const std::vector<Case> cases = {
        {"whole block", Wrapped(64), 100},
        {"58 bytes come", Wrapped(58), 100},
        {"57 bytes come", Wrapped(57), 0},
        {"other code", Wrapped(64, otherWrapper), 0},
        {"program over 32 KB", Wrapped(64, kWrapper, 0x9000), 100},
        {"call as far as it goes", Wrapped(64, kWrapper, 0xFF00 - 55), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(files_.Scan(c.file).number, c.expected);
    }
}

// A call whose block lies past the file's end, or wraps round to the file's
// start where no wrapper is, leaves the buffer as read.
TEST_F(ScanFileTest, WrapperCheckLeavesOtherCallsAsRead) {
    for (uint16_t displacement : {0x8000, 0xFFF0}) {
        SCOPED_TRACE(displacement);
        ScanState state;
        state.held = state.buffer;
        const std::string path = files_.Put(
            "CALL.COM", Program(0x100).At(0, {0xE8}).Word(1, displacement).At(3, {0x11}).Bytes());
        ASSERT_FALSE(
            platform::Failed(platform::dos::Open(path, platform::dos::kOpenRead, state.file)));
        uint16_t count = 0;
        ASSERT_FALSE(platform::Failed(platform::dos::Read(state.file, state.buffer, count)));
        state.validCount = static_cast<int16_t>(count);
        const std::vector<uint8_t> start(state.buffer.begin(), state.buffer.begin() + 4);
        RestoreWrappedStart(state);
        static_cast<void>(platform::dos::Close(state.file));
        EXPECT_TRUE(std::equal(start.begin(), start.end(), state.buffer.begin()));
    }
}

}  // namespace
}  // namespace engine::testing
