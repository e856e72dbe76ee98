// TraceAndMatch: the start rules, padding, the hops and the group walk over
// the file signature table, on COM and EXE files and on unpacked images.
#include <gtest/gtest.h>

#include <vector>

#include "engine/builtin_detections.h"
#include "engine/scan_state.h"
#include "program_files.h"
#include "signature_tables_fixture.h"

namespace engine::testing {
namespace {

// The signature the cases place where the trace must arrive.
const std::vector<uint8_t> kBody = {0x2A, 0x51, 0x7E, 0x13, 0x66};
// Differs from kBody only in its last byte, 0x67 for 0x66. A record holding it agrees with the
// body on four bytes and fails on the fifth, so the group walk has to go on to the next record.
const std::vector<uint8_t> kOther = {0x2A, 0x51, 0x7E, 0x13, 0x67};

// Shorthand for a record that is switched on (flags stay 0). The name is built from the number,
// which lets the table test work out the expected name from the expected number alone.
Signature Sig(uint8_t key, uint8_t hops, uint16_t offset = 0, uint16_t number = 100,
              std::vector<uint8_t> bytes = kBody) {
    // Signature is filled by position and holds the number before the offset, while the parameters
    // here run offset first. Both are uint16_t, so swapping them would compile without a word and
    // change what the cases test.
    return {key, hops, number, offset, std::move(bytes), "Found" + std::to_string(number)};
}

// An EXE-type file: header of `paragraphs` paragraphs, entry CS:IP.
Program Exe(uint16_t paragraphs, uint16_t cs, uint16_t ip, size_t size, bool zm = false) {
    // The entry lies at paragraphs * 16 + cs * 16 + ip, cut to 20 bits. With 0x20 paragraphs and
    // FFF0:0100 that is 0x200 + 0xFFF00 + 0x100 = 0x100200, which wraps to 0x200, where those
    // cases place the body.
    Program p(size);
    p.At(0, {static_cast<uint8_t>(zm ? 'Z' : 'M'), static_cast<uint8_t>(zm ? 'M' : 'Z')});
    p.Word(8, paragraphs).Word(0x14, ip).Word(0x16, cs);
    return p;
}

// One row of the table test: a file, the records installed for it and the number the scan must
// report.
struct TraceCase {
    // Becomes part of the test's name, so it must be unique among the rows and made of letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    std::vector<uint8_t> file;
    // Order counts. Keys must ascend for the key index to form a group per key, and inside a group
    // the records are tried in the order given. A record asking for more hops than the one before
    // owes the difference: after a record with 1 hop, one with 2 takes one more from where the
    // trace stands.
    std::vector<Signature> signatures;
    // 0 for a clean file, a number below 5000 for a record of the row's own table, and 5000 or
    // above for a built-in detection.
    uint16_t expected;
};

// Targets are worked out by hand. A near jump or call at p lands at p + 3 + displacement, so E9 20
// 00 at 0 leads to 0x23. A short jump lands at p + 2 + displacement with the displacement taken as
// unsigned: EB F0 at 0 leads to 0xF2, not backwards. Stubs that load an address use COM run-time
// offsets, where 0x100 is file byte 0, so the value 0x0123 also means 0x23.
std::vector<TraceCase> TraceCases() {
    // Some rows depend on the read buffer ending at byte 1024. The jump at 1020 has four bytes
    // held from it on, and its target is 1020 + 2 + 0x7F = 1149. The refill there brings four
    // bytes, so a signature of four bytes matches and the full five of kBody do not. The row with
    // its jump at 1100 has padding running past the buffer and lands at 1100 + 3 + 0x20 = 1135.
    std::vector<TraceCase> cases = {
        {"NearJumpFollowedToItsTarget",
         Program(0x40).At(0, {0xE9, 0x20, 0x00}).At(0x23, kBody).Bytes(),
         {Sig(0xE9, 1)},
         100},
        {"HopCountZeroComparesAtTheOffset",
         Program(0x40).At(0, {0xE9, 0x20, 0x00}).At(0x23, kBody).Bytes(),
         {Sig(0xE9, 0, 0x23)},
         100},
        {"HopCountOneWithOffsetMissesTheBody",
         Program(0x60).At(0, {0xE9, 0x20, 0x00}).At(0x23, kBody).Bytes(),
         {Sig(0xE9, 1, 0x23)},
         0},
        {"PaddingBeforeTheJumpIsSkipped",
         Program(0x40).At(0, {0x90, 0x90, 0xE9, 0x1E, 0x00}).At(0x23, kBody).Bytes(),
         {Sig(0xE9, 1)},
         100},
        {"PaddingAfterTheJumpIsSkipped",
         Program(0x40)
             .At(0, {0xE9, 0x20, 0x00})
             .At(0x23, {0x90, 0x00, 0xF0})
             .At(0x26, kBody)
             .Bytes(),
         {Sig(0xE9, 1)},
         100},
        {"PaddingLongerThanTheBufferIsRefilled",
         Program(1200, 0x90).At(1100, {0xE9, 0x20, 0x00}).At(1135, kBody).Bytes(),
         {Sig(0xE9, 1)},
         100},
        {"PaddingToTheEndIsClean", Program(100, 0x90).Bytes(), {Sig(0x90, 0, 0, 100, {0x90})}, 0},
        {"RuleAOneByteBeforeTheJump",
         Program(0x40).At(0, {0xFA, 0xE9, 0x1F, 0x00}).At(0x23, kBody).Bytes(),
         {Sig(0xE9, 1)},
         100},
        {"RuleBPushMovPushRetf",
         Program(0x40).At(0, {0x0E, 0xB8, 0x23, 0x01, 0x50, 0xCB}).At(0x23, kBody).Bytes(),
         {Sig(0xE9, 1)},
         100},
        // The stub's first byte is 2: the jump leads to 2 + V - 0x100.
        {"RuleBAfterPaddingLandsFromTheStubsFirstByte",
         Program(0x40)
             .At(0, {0x90, 0x90, 0x0E, 0xB8, 0x23, 0x01, 0x50, 0xCB})
             .At(0x25, kBody)
             .Bytes(),
         {Sig(0xE9, 1)},
         100},
        {"RuleBJumpIsComparedAtB1",
         Program(0x40).At(0, {0x0E, 0xB8, 0x23, 0x01, 0x50, 0xCB}).Bytes(),
         {Sig(0xE9, 0, 0, 100, {0xE9, 0x20, 0x00, 0x50, 0xCB})},
         100},
        {"RuleCSegmentArithmeticAndRetf",
         Program(0x40)
             .At(0, {0x1E, 0x8C, 0xC8, 0x05, 0x02, 0x00, 0x50, 0xB8, 0x03, 0x01, 0x50, 0xCB})
             .At(0x23, kBody)
             .Bytes(),
         {Sig(kBody[0], 0)},
         100},
        {"RuleDMovPushRetLikeTheNearJump",
         Program(0x40).At(0, {0xB8, 0x23, 0x01, 0x50, 0xC3}).At(0x23, kBody).Bytes(),
         {Sig(0xE9, 1)},
         100},
        {"RuleEMovJumpRegister",
         Program(0x40).At(0, {0xBB, 0x23, 0x01, 0xFF, 0xE3}).At(0x23, kBody).Bytes(),
         {Sig(0xE9, 1)},
         100},
        {"RuleFMovThenJump",
         Program(0x40).At(0, {0xB8, 0x34, 0x12, 0xE9, 0x1D, 0x00}).At(0x23, kBody).Bytes(),
         {Sig(0xE9, 1)},
         100},
        {"RuleGPushPopCall",
         Program(0x40).At(0, {0x06, 0x07, 0xE8, 0x1E, 0x00}).At(0x23, kBody).Bytes(),
         {Sig(0xE8, 1)},
         100},
        {"RuleHPushXorCall",
         Program(0x40).At(0, {0x50, 0x31, 0xC0, 0xE8, 0x1D, 0x00}).At(0x23, kBody).Bytes(),
         {Sig(0xE8, 1)},
         100},
        {"RuleIJumpIfNotCarryTakenAsShortJump",
         Program(0x40).At(0, {0x73, 0x21}).At(0x23, kBody).Bytes(),
         {Sig(0xEB, 1)},
         100},
        {"RuleJJumpThroughAWordInMemory",
         Program(0x60)
             .At(0, {0x2E, 0x8B, 0x1E, 0x10, 0x01, 0x2E, 0x8B, 0x36, 0x00, 0x00, 0xFF, 0xE3})
             .Word(0x10, 0x0150)
             .At(0x50, kBody)
             .Bytes(),
         {Sig(kBody[0], 0)},
         100},
        {"RuleJWordBeyondTheBytesHeldDoesNotApply",
         Program(0x40)
             .At(0, {0x2E, 0x8B, 0x1E, 0x00, 0x20, 0x2E, 0x8B, 0x36, 0x00, 0x00, 0xFF, 0xE3})
             .Bytes(),
         {Sig(0x2E, 0, 0, 100, {0x2E, 0x8B, 0x1E})},
         100},
        {"ShortJumpGoesForward",
         Program(0x100).At(0, {0xEB, 0xF0}).At(0xF2, kBody).Bytes(),
         {Sig(0xEB, 1)},
         100},
        {"ChainOfShortJumpsInTheBuffer",
         Program(0x40)
             .At(0, {0xEB, 0x02, 0, 0, 0xEB, 0x02, 0, 0, 0xEB, 0x17})
             .At(0x21, kBody)
             .Bytes(),
         {Sig(0xEB, 3)},
         100},
        {"ShortJumpPastTheBufferIsReadAtItsTarget",
         Program(0x500, 0x90).At(1020, {0xEB, 0x7F}).At(1020 + 0x81, kBody).Bytes(),
         {Sig(0xEB, 1, 0, 100, {0x2A, 0x51, 0x7E, 0x13})},
         100},
        // Four bytes were held from the jump on, so four are read at its target.
        {"RefillAfterAHopReadsAsManyBytesAsTheValidCount",
         Program(0x500, 0x90).At(1020, {0xEB, 0x7F}).At(1020 + 0x81, kBody).Bytes(),
         {Sig(0xEB, 1)},
         0},
        {"CallToTheNextInstructionIsFollowed",
         Program(0x40).At(0, {0xE8, 0x00, 0x00}).At(3, kBody).Bytes(),
         {Sig(0xE8, 1)},
         100},
        {"HopPastTheEndComparesTheBytesStillHeld",
         Program(40).At(0, {0xE9, 0x00, 0x10}).At(5, kBody).Bytes(),
         {Sig(0xE9, 1, 5)},
         100},
        {"SignatureReachingPastTheBytesHeldDoesNotMatch",
         Program(40).At(0, {0xE9, 0x00, 0x10}).At(36, {0x2A, 0x51, 0x7E, 0x13}).Bytes(),
         {Sig(0xE9, 1, 36, 100, {0x2A, 0x51, 0x7E, 0x13, 0x00})},
         0},
        {"FileOf27BytesIsCleanWithoutAComparison",
         Program(27).At(0, kBody).Bytes(),
         {Sig(kBody[0], 0)},
         0},
        {"FileOf28BytesIsCompared", Program(28).At(0, kBody).Bytes(), {Sig(kBody[0], 0)}, 100},
        {"SwitchedOffRecordNeverMatches",
         Program(0x40).At(0, kBody).Bytes(),
         {{kBody[0], 0, 100, 0, kBody, "Off", 0x08}},
         0},
        {"GroupRecordsShareTheHopsTaken",
         Program(0x40).At(0, {0xE9, 0x20, 0x00}).At(0x23, kBody).Bytes(),
         {Sig(0xE9, 1, 0, 101, kOther), Sig(0xE9, 1, 0, 102)},
         102},
        {"LaterRecordTakesTheHopsItOwes",
         Program(0x80)
             .At(0, {0xE9, 0x20, 0x00})
             .At(0x23, {0xE9, 0x2A, 0x00})
             .At(0x50, kBody)
             .Bytes(),
         {Sig(0xE9, 1, 0, 101, kOther), Sig(0xE9, 2, 0, 102)},
         102},
        // The body itself starts with a jump: one hop too many would leave it.
        {"OwedHopsAreTheDifferenceOfTheHopCounts",
         Program(0x80)
             .At(0, {0xE9, 0x20, 0x00})
             .At(0x23, {0xE9, 0x2A, 0x00})
             .At(0x50, {0xE9, 0x00, 0x00, 0x11})
             .Bytes(),
         {Sig(0xE9, 1, 0, 101, kOther), Sig(0xE9, 2, 0, 102, {0xE9, 0x00, 0x00, 0x11})},
         102},
        {"AfterTheLastHopAJumpBehindOneByteIsSteppedOnto",
         Program(0x40).At(0, {0xE9, 0x20, 0x00}).At(0x23, {0xFA, 0xE9, 0x1F, 0x00}).Bytes(),
         {Sig(0xE9, 1, 0, 100, {0xE9, 0x1F, 0x00})},
         100},
        // After the last record steps 4 and 5 run once more with e as it stands:
        // when the last record asked for no more hops than the one before, e still
        // holds its hop count, and that many hops are taken before the built-in
        // detections. Here that hop passes the call to the next instruction.
        {"AfterTheLastRecordEStillHeldIsHopped",
         Program(0x40)
             .At(0, {0xE9, 0x20, 0x00})
             .At(0x23, {0xE8, 0x00, 0x00, 0x81, 0xEB, 0x9F, 0x23, 0xB9, 0x00, 0x23, 0x43, 0xE2})
             .Bytes(),
         {Sig(0xE9, 1, 0, 101, kOther), Sig(0xE9, 1, 0, 102, kOther)},
         5003},
        {"AfterASingleRecordNoHopIsOwed",
         Program(0x40)
             .At(0, {0xE9, 0x20, 0x00})
             .At(0x23, {0xE8, 0x00, 0x00, 0x81, 0xEB, 0x9F, 0x23, 0xB9, 0x00, 0x23, 0x43, 0xE2})
             .Bytes(),
         {Sig(0xE9, 1, 0, 101, kOther)},
         0},
        {"RecordOwingSeveralHopsTakesThemAll",
         Program(0x80)
             .At(0, {0xE9, 0x10, 0x00})
             .At(0x13, {0xE9, 0x10, 0x00})
             .At(0x26, {0xEB, 0x10})
             .At(0x38, kBody)
             .Bytes(),
         {Sig(0xE9, 0, 0, 101, kOther), Sig(0xE9, 3, 0, 102)},
         102},
        {"OffAJumpRecordsAskingMoreHopsAreStepped",
         Program(0x40).At(0, {0xE9, 0x20, 0x00}).At(0x23, kBody).Bytes(),
         {Sig(0xE9, 1, 0, 101, kOther), Sig(0xE9, 2, 0, 102), Sig(0xE9, 3, 0, 103)},
         103},
        {"OnlyTheKeyBytesGroupIsTried",
         Program(0x40).At(0, kBody).Bytes(),
         {Sig(kBody[0], 0, 0, 101, kOther), Sig(0x30, 0, 0, 102)},
         0},
        {"KeyByteAbsentSkipsTheBuiltinDetections",
         Program(0x40).At(0, {0x2E, 0xFF, 0x36, 0x12, 0x34, 0xC3}).Bytes(),
         {Sig(0xE9, 1)},
         0},
        {"KeyBytePresentTriesTheBuiltinDetections",
         Program(0x40).At(0, {0x2E, 0xFF, 0x36, 0x12, 0x34, 0xC3}).Bytes(),
         {Sig(0x2E, 0)},
         5005},
        {"BuiltinDetectionsRunWhereTheWalkStopped",
         Program(0x40)
             .At(0, {0xE9, 0x20, 0x00})
             .At(0x23, {0x2E, 0xFF, 0x36, 0x12, 0x34, 0xC3})
             .Bytes(),
         {Sig(0xE9, 1)},
         5005},
        {"ExeEntryAtTwentyBitOffset",
         Exe(0x20, 0xFFF0, 0x0100, 0x240).At(0x200, kBody).Bytes(),
         {Sig(kBody[0], 0)},
         100},
        {"ZmIsAnExeToo",
         Exe(0x20, 0xFFF0, 0x0100, 0x240, true).At(0x200, kBody).Bytes(),
         {Sig(kBody[0], 0)},
         100},
        {"ExeStubIsNotRewritten",
         Exe(0x20, 0, 0, 0x240).At(0x200, {0xB8, 0x23, 0x01, 0x50, 0xC3}).At(0x223, kBody).Bytes(),
         {Sig(0xB8, 0, 0, 200, {0xB8, 0x23, 0x01}), Sig(0xE9, 1)},
         200},
        {"ComStubOfTheSameBytesIsRewritten",
         Program(0x40).At(0, {0xB8, 0x23, 0x01, 0x50, 0xC3}).At(0x23, kBody).Bytes(),
         {Sig(0xB8, 0, 0, 200, {0xB8, 0x23, 0x01}), Sig(0xE9, 1)},
         100},
        {"ExeRuleAStillApplies",
         Exe(0x20, 0, 0, 0x260).At(0x200, {0xFA, 0xE9, 0x1F, 0x00}).At(0x223, kBody).Bytes(),
         {Sig(0xE9, 1)},
         100},
        {"ExeJumpPatternEndsTheScanAs5003",
         Exe(0x20, 0, 0, 0x260)
             .At(0x200, {0xE9, 0xB8, 0x23, 0x4D, 0x5A, 0xF0, 0x01, 0x10, 0x00})
             .Bytes(),
         {Sig(0xE9, 1, 0, 100, {0xE9})},
         5003},
        {"ExeShortJumpPatternEndsTheScanAs5003",
         Exe(0x20, 0, 0, 0x260)
             .At(0x200, {0xEB, 0xB8, 0x23, 0x4D, 0x5A, 0xF0, 0x01, 0x10, 0x00})
             .Bytes(),
         {Sig(0xEB, 1, 0, 100, {0xEB})},
         5003},
        {"ExeCallPatternIsNot5003",
         Exe(0x20, 0, 0, 0x260)
             .At(0x200, {0xE8, 0xB8, 0x23, 0x4D, 0x5A, 0xF0, 0x01, 0x10, 0x00})
             .Bytes(),
         {Sig(0xE8, 1, 0, 100, {0xE8, 0xB8})},
         100},
        {"ComJumpPatternIsNot5003",
         Program(0x40).At(0, {0xE9, 0xB8, 0x23, 0x4D, 0x5A, 0xF0, 0x01, 0x10, 0x00}).Bytes(),
         {Sig(0xE9, 1, 0, 100, {0xE9, 0xB8})},
         100},
    };
    return cases;
}

// Carries no state of its own: the tables and the drive are built inside the test body, so a row
// sees nothing left by the one before it.
class TraceTable : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TraceTable, FindsTheExpectedNumber) {
    const TraceCase& c = GetParam();
    TestTables tables;
    // The names of the built-in detections have to be installed as well. 5003 is reported only
    // when its name is in the table; without it the scan ends with 0, as the test after this one
    // shows.
    tables.FileSignatures(c.signatures).Names({{5003, "Whale"}, {5005, "Stub5005"}});
    ProgramFiles files;
    // The bytes are written as TEST.COM for the EXE rows too. What makes a file an EXE here is MZ
    // or ZM in its first two bytes, not its extension.
    const ScanResult result = files.Scan(c.file);
    EXPECT_EQ(result.number, c.expected);
    // ScanPath fills the name with question marks beforehand, so an empty name shows that the scan
    // itself cleared it. Names of built-in finds are left unchecked, since they do not follow the
    // FoundNNN form.
    if (c.expected == 0) {
        EXPECT_EQ(result.name, "");
    } else if (c.expected < 5000) {
        EXPECT_EQ(result.name, "Found" + std::to_string(c.expected));
    }
    // Finding something must not alter the kind: no row holds a packed program, so it stays plain
    // whatever the number.
    EXPECT_EQ(result.packerKind, kPlain);
}

// Passes the row's name on in place of GoogleTest's running index, so a failure names the rule
// that broke and a single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, TraceTable, ::testing::ValuesIn(TraceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the 5003 rows above: the jump pattern is present, but the name table lacks
// 5003. The scan must stop at the jump with 0 and must not fall back to following it.
TEST(TraceAndMatch, Detection5003AtAJumpWithoutItsNameEndsTheScanClean) {
    TestTables tables;
    // The record that would match at the target is never reached.
    tables.FileSignatures({Sig(0xE9, 1, 0, 100, {0x4D, 0x5A})}).Names({{5005, "Other"}});
    ProgramFiles files;
    // The entry is at 0x200 and the displacement is 0x23B8, so the jump's target is 0x200 + 3 +
    // 0x23B8 = 0x200 + 0x23BB. The file is 0x2600 bytes long so that the target really exists and
    // holds the record's bytes; otherwise a result of 0 would prove nothing.
    const auto file = Exe(0x20, 0, 0, 0x2600)
                          .At(0x200, {0xE9, 0xB8, 0x23, 0x4D, 0x5A, 0xF0, 0x01, 0x10, 0x00})
                          .At(0x200 + 0x23BB, {0x4D, 0x5A})
                          .Bytes();
    EXPECT_EQ(files.Scan(file).number, 0);
}

// Hostile and truncated files: whatever they hold, nothing is found and
// nothing outside the bytes held is read (the sanitizers watch this).
TEST(TraceAndMatch, HostileFilesAreClean) {
    // The records are built to send the trace as far as it goes without giving a match: three
    // hops, then a comparison at offset 0xFFF0, far beyond the largest file here, which has 1024
    // bytes.
    TestTables tables;
    std::vector<Signature> everyOpening;
    // Keep these keys ascending when adding one. The key index opens a new group only for a larger
    // key, so a smaller one would be absorbed into the group before it and not be found under its
    // own key.
    for (int key :
         {0x00, 0x0E, 0x1E, 0x2E, 0x50, 0x73, 0x90, 0xB8, 0xBB, 0xCB, 0xE8, 0xE9, 0xEB, 0xF0, 0xFF})
        everyOpening.push_back(Sig(static_cast<uint8_t>(key), 3, 0xFFF0));
    // Names for built-in numbers are installed so that a false find can show up as a number; 5003
    // without a name would come out as 0 and go unnoticed.
    tables.FileSignatures(everyOpening).Names({{5003, "W"}, {5005, "X"}, {5012, "Y"}});
    // Many of the files have 28 bytes because that is the shortest length still compared; at 27
    // the scan ends before the trace begins. E9 18 00 leads to 3 + 0x18 = 27, the last byte, and
    // E9 FD FF to 3 + 0xFFFD, which wraps to 0, the jump itself.
    std::vector<std::vector<uint8_t>> files = {
        Program(28).At(27, {0xE9}).Bytes(),        // jump opcode is the last byte
        Program(28).At(26, {0xE9, 0xFF}).Bytes(),  // displacement cut short
        Program(28).At(0, {0xE9, 0x18, 0x00}).At(27, {0xE9}).Bytes(),  // jump to the last byte
        Program(28).At(0, {0xE9, 0xFD, 0xFF}).Bytes(),                 // jump to itself
        Program(28).At(0, {0xE9, 0x00, 0x80}).Bytes(),                 // far before the start
        Program(40, 0xEB).Bytes(),                                     // nothing but short jumps
        Program(28).At(0, {0xEB, 0xFF}).Bytes(),
        Program(28).At(0, {0x0E, 0xB8, 0xFF, 0xFF, 0x50, 0xCB}).Bytes(),
        Program(28)
            .At(0, {0x1E, 0x8C, 0xC8, 0x05, 0xFF, 0xFF, 0x50, 0xB8, 0xFF, 0xFF, 0x50, 0xCB})
            .Bytes(),
        Program(28)
            .At(0, {0x2E, 0x8B, 0x1E, 0x0E, 0x01, 0x2E, 0x8B, 0x36, 0, 0, 0xFF, 0xE3})
            .Bytes(),
        Program(28).At(0, {0xE8, 0x00, 0x80}).Bytes(),                // wrapper call far back
        Program(28).At(0, {0xE8, 0xFF, 0x7F}).Bytes(),                // wrapper call far ahead
        Program(28).At(0, {0xE8, 0x00, 0x00}).At(3, {0x90}).Bytes(),  // call next, then padding
        Exe(0xFFFF, 0, 0, 1024).Bytes(),                              // header larger than the file
        Exe(0x0010, 0, 0, 79).Bytes(),             // one byte short of 16 paragraphs + 64
        Exe(0x0002, 0xFFFF, 0xFFFF, 200).Bytes(),  // entry beyond the end
        Exe(0x0002, 0, 199 - 32, 200).At(199, {0xE9}).Bytes(),      // entry at the last byte
        Exe(0x0002, 0, 0, 100).At(32, {0xE9, 0xB8, 0x23}).Bytes(),  // 5003 pattern cut short
    };
    ProgramFiles programFiles;
    for (size_t i = 0; i < files.size(); ++i) {
        // The files have no names, so the index is what tells which of them failed.
        SCOPED_TRACE(i);
        EXPECT_EQ(programFiles.Scan(files[i]).number, 0);
    }
}

// Unpacked images: the current byte starts at image offset 0 and moves to the
// entry; hops move through the image without reading the file.
class ImageTrace : public ::testing::Test {
  protected:
    // Sets up the state as it stands after unpacking and runs the matcher directly, without
    // ScanFile. Returns 1 on a find and 0 otherwise; the number is then in state_.virusNumber and
    // the name in name_. The position is not reset, so a test that checks it after more than one
    // trace must set it before each.
    int Trace(std::vector<uint8_t>& image, uint32_t entry) {
        state_.held = image;
        state_.current = 0;
        state_.inImage = true;
        // The count is a signed 16-bit value, so an image given here must stay below 32768 bytes
        // or the count turns negative.
        state_.validCount = static_cast<int16_t>(image.size());
        state_.imageEntryOffset = entry;
        state_.packerKind = kPklite;
        // The state keeps a pointer to the fixture's own buffer, which lives as long as the state
        // does.
        state_.name = &name_;
        return TraceAndMatch(state_);
    }
    ScanState state_;
    VirusName name_{};
    // The pattern tables are shared by the whole program; this member empties them before and
    // after each test.
    TestTables tables_;
};

TEST_F(ImageTrace, MatchesFromTheImageEntry) {
    // Padding is skipped after a near jump owed by a later record, not in the first hops.
    tables_.FileSignatures({Sig(0xE9, 1, 0, 101, kOther), Sig(0xE9, 2)});
    // From the entry at 0x10 the first jump leads to 0x10 + 3 + 0x10 = 0x23 and the second to 0x23
    // + 3 = 0x26. The padding byte there is skipped because this hop was owed by a later record,
    // which leaves the trace on the body at 0x27.
    auto image = Program(0x100)
                     .At(0x10, {0xE9, 0x10, 0x00})
                     .At(0x23, {0xE9, 0x00, 0x00})
                     .At(0x26, {0x90})
                     .At(0x27, kBody)
                     .Bytes();
    ASSERT_EQ(Trace(image, 0x10), 1);
    EXPECT_EQ(state_.virusNumber, 100);
    EXPECT_STREQ(name_.data(), "Found100");
    // 0x13 for the first hop, 3 for the second and 1 for the padding. The move from the image's
    // start to the entry at 0x10 is not counted.
    EXPECT_EQ(state_.position, 0x13u + 3u + 1u);  // carried along with the hops and the padding
}

// The push/mov/push/retf stub leads to its first byte + V - 0x100 in the image
// too, although its jump is written at b1; the position goes the same way.
TEST_F(ImageTrace, RuleBLandsFromTheStubsFirstByte) {
    tables_.FileSignatures({Sig(0xE9, 1)});
    // Entry 0 alone could not tell a landing counted from the stub from one counted from the
    // image's start; at 0x10 the two differ.
    for (uint32_t entry : {0x00, 0x10}) {
        SCOPED_TRACE(entry);
        auto image = Program(0x80)
                         .At(entry, {0x0E, 0xB8, 0x23, 0x01, 0x50, 0xCB})
                         .At(entry + 0x23, kBody)
                         .Bytes();
        state_.position = 0x1000;
        ASSERT_EQ(Trace(image, entry), 1);
        EXPECT_EQ(state_.virusNumber, 100);
        // The same 0x23 for both entries, since the position moves by the distance jumped and not
        // by the entry offset.
        EXPECT_EQ(state_.position, 0x1000u + 0x23u);
        // The jump written at b1 is E9 20 00, and followed literally it would land at 1 + 3 + 0x20
        // = 0x24. With the body placed there nothing may be found. The zero byte at 0x23 does not
        // lead on to it either, because the first hops in an image skip no padding.
        image = Program(0x80)
                    .At(entry, {0x0E, 0xB8, 0x23, 0x01, 0x50, 0xCB})
                    .At(entry + 0x24, kBody)
                    .Bytes();
        EXPECT_EQ(Trace(image, entry), 0);
    }
}

// Rules C and J move the current byte through the image by T, as the
// position moves, instead of reading the file.
TEST_F(ImageTrace, FarTransfersMoveThroughTheImage) {
    // The record has no hops and is keyed by the body's first byte, so it can match only if the
    // transfer is made before the key is looked up and is not counted as a hop.
    tables_.FileSignatures({Sig(kBody[0], 0)});
    // Both stubs lead 0x23 bytes on from their first byte. The first adds 2 paragraphs to the
    // segment and returns to offset 0x103: 2 * 16 + 0x103 - 0x100 = 0x23. The second loads the
    // word at run-time offset 0x110, 0x10 bytes into the stub, where 23 01 is stored: 0x123 -
    // 0x100 = 0x23.
    const std::vector<std::vector<uint8_t>> stubs = {
        {0x1E, 0x8C, 0xC8, 0x05, 0x02, 0x00, 0x50, 0xB8, 0x03, 0x01, 0x50, 0xCB},
        {0x2E, 0x8B, 0x1E, 0x10, 0x01, 0x2E, 0x8B, 0x36, 0x00, 0x00, 0xFF, 0xE3, 0, 0, 0, 0, 0x23,
         0x01},
    };
    for (const auto& stub : stubs) {
        SCOPED_TRACE(stub[0]);
        auto image = Program(0x80).At(0x10, stub).At(0x10 + 0x23, kBody).Bytes();
        state_.position = 0x500;
        ASSERT_EQ(Trace(image, 0x10), 1);
        EXPECT_EQ(state_.position, 0x500u + 0x23u);
    }
}

// In a file, a hop past the end goes on comparing the bytes still held; in an image it must find
// nothing. The signature is the jump opcode itself, so a trace that stayed at offset 0 after the
// failed hop would match and show up.
TEST_F(ImageTrace, HopsOutsideTheImageFindNothing) {
    tables_.FileSignatures({Sig(0xE9, 2, 0, 100, {0xE9})});
    // The image has 0x40 bytes. 0x7FF0 leads to 0x7FF3, 0x8000 is the first value that is negative
    // as a signed number, and 0xFFF0 is 13 bytes before the start when signed and 0xFFF3 when not.
    for (uint16_t displacement : {0x8000, 0x7FF0, 0xFFF0}) {
        SCOPED_TRACE(displacement);
        auto image = Program(0x40)
                         .At(0, {0xE9, static_cast<uint8_t>(displacement),
                                 static_cast<uint8_t>(displacement >> 8)})
                         .Bytes();
        EXPECT_EQ(Trace(image, 0), 0);
    }
}

TEST_F(ImageTrace, EntryBeyondTheImageFindsNothing) {
    tables_.FileSignatures({Sig(0x00, 0, 0, 100, {0x00})});
    auto image = Program(0x40).Bytes();
    // 0x40 is the first offset past the 64 bytes. 0xFFFFFFFF is the largest the entry can hold,
    // and would pass a check done in signed 32-bit numbers, where it is -1.
    EXPECT_EQ(Trace(image, 0x40), 0);
    EXPECT_EQ(Trace(image, 0xFFFFFFFF), 0);
}

TEST_F(ImageTrace, PaddingToTheEndOfTheImageFindsNothing) {
    // The record describes the padding byte itself and asks for no hops, so it would match at
    // offset 0 if the padding were not skipped before the comparison.
    tables_.FileSignatures({Sig(0x90, 0, 0, 100, {0x90})});
    auto image = Program(0x40, 0x90).Bytes();
    EXPECT_EQ(Trace(image, 0), 0);
}

TEST_F(ImageTrace, FirstHopsDoNotSkipPaddingInAnImage) {
    tables_.FileSignatures({Sig(0xE9, 1)});
    // The jump leads to 3, where the padding byte stands, and the body follows at 4. The same
    // layout in a file is a match, because there padding is skipped after the first hops too.
    auto image = Program(0x40).At(0, {0xE9, 0x00, 0x00}).At(3, {0x90}).At(4, kBody).Bytes();
    EXPECT_EQ(Trace(image, 0), 0);
    // Replaces the table with a record that compares one byte further on. It matches at 3 + 1 = 4,
    // which shows that the hop was taken and that the trace stopped on the padding byte.
    tables_.FileSignatures({Sig(0xE9, 1, 1)});
    EXPECT_EQ(Trace(image, 0), 1);
}

}  // namespace
}  // namespace engine::testing
