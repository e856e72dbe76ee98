// The built-in detections 5000 to 5014, each at a key byte of the index where
// no file signature matches, and their names from the virus name table.
#include "engine/builtin_detections.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/scan_state.h"
#include "program_files.h"
#include "signature_tables_fixture.h"

namespace engine::testing {
namespace {

// Signatures of the built-in detection table's records 0 to 3.
const std::vector<uint8_t> kSig5000 = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
// The block cases store this encoded at offset 21 of a 40-byte block, so it is found after the XOR
// steps have been undone.
const std::vector<uint8_t> kSig5001 = {0x21, 0x32, 0x43, 0x54, 0x65};
// The 0xAA bytes stand at offsets 2, 3, 6, 7, 9, 12 and 13, the places that the 5002 case
// overwrites with 0x01 while still expecting a detection.
const std::vector<uint8_t> kSig5002 = {0xC7, 0x06, 0xAA, 0xAA, 0x3D, 0x4B, 0xAA, 0xAA,
                                       0x74, 0xAA, 0x80, 0xFC, 0xAA, 0xAA, 0x75};
const std::vector<uint8_t> kSig5011 = {0xCD, 0x21, 0x3D, 0x77, 0x77};

// The kOff values must stay together and in record order, because BuiltinRecords turns them into
// an index by subtracting kOff0.
enum class Records { kFour, kThree, kNone, kOff0, kOff1, kOff2, kOff3 };

// Builds the table by position: record 0 serves 5000, record 1 serves 5001, record 2 serves 5002
// and record 3 serves 5011. Reordering the list would switch off or remove the wrong detection.
std::vector<Signature> BuiltinRecords(Records which) {
    std::vector<Signature> records = {
        {0, 0, 0, 0, kSig5000, "R0"},
        {0, 0, 0, 0, kSig5001, "R1"},
        {0, 0, 0, 0, kSig5002, "R2"},
        {0, 0, 0, 0, kSig5011, "R3"},
    };
    switch (which) {
        case Records::kThree:
            records.pop_back();
            break;
        case Records::kNone:
            records.clear();
            break;
        case Records::kOff0:
        case Records::kOff1:
        case Records::kOff2:
        case Records::kOff3:
            // The distance from kOff0 is the record's index: kOff2 gives 2, the record of 5002.
            // The record stays in the table with its signature, so the flag alone must silence it.
            records[static_cast<size_t>(which) - static_cast<size_t>(Records::kOff0)].flags =
                sig::kSwitchedOff;
            break;
        default:
            break;
    }
    return records;
}

// The gaps are deliberate input: 5006, 5007 and 5010 get no name from Names().
const std::vector<uint16_t> kNumbers = {5000, 5001, 5002, 5003, 5004, 5005,
                                        5008, 5009, 5011, 5012, 5013, 5014};

// An empty optional compares unequal to every number, so the default call names the whole list,
// while Names(5005) leaves out just that entry.
std::vector<std::pair<uint16_t, std::string>> Names(std::optional<uint16_t> without = {}) {
    std::vector<std::pair<uint16_t, std::string>> names;
    for (uint16_t n : kNumbers)
        if (n != without)
            names.push_back({n, "Builtin" + std::to_string(n)});
    return names;
}

// A record for every key byte, none of which matches: the trace reaches the
// built-in detections at whatever byte it stops on.
std::vector<Signature> EveryKeyMissing() {
    std::vector<Signature> signatures;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int key = 0; key < 256; ++key)
        signatures.push_back({static_cast<uint8_t>(key), 0, 1, 0, {0xFF, 0xFE, 0xFD, 0xFC}});
    return signatures;
}

// Inverts the decoding of 5000 and 5001: the same XOR steps in reverse order.
using Step = std::function<void(std::vector<uint8_t>&, size_t)>;
// Takes the clear 40-byte block and returns the bytes to store in the program. Neighbouring word
// steps overlap: byte 1 takes the high half of key 0 and the low half of key 1.
std::vector<uint8_t> Encode(std::vector<uint8_t> plain, const std::vector<Step>& steps) {
    // A word step at the last place, 39, also touches byte 40, so the block gets one spare byte,
    // which is cut off again before returning.
    plain.resize(41);
    // Testing before decrementing lets the unsigned index reach 0 and stop there.
    for (size_t i = steps.size(); i-- > 0;)
        steps[i](plain, i);
    plain.resize(40);
    return plain;
}
// Little-endian like the processor's word XOR: key 0x4321 puts 0x21 on b[i] and 0x43 on b[i + 1].
// The caller must make sure that i + 1 lies inside the block.
void XorWordAt(std::vector<uint8_t>& b, size_t i, uint16_t key) {
    b[i] ^= static_cast<uint8_t>(key);
    b[i + 1] ^= static_cast<uint8_t>(key >> 8);
}
// The signature must fit behind its offset: 19 + 6 = 25 and 21 + 5 = 26 both stay within the 40
// bytes.
std::vector<uint8_t> BlockWith(const std::vector<uint8_t>& signature, size_t at) {
    std::vector<uint8_t> block(40, 0x5C);
    std::copy(signature.begin(), signature.end(), block.begin() + static_cast<ptrdiff_t>(at));
    return block;
}

// 5000: mov ax / mov cx / mov di, then a block at DI whose words are XORed with AX ^ CX.
std::vector<uint8_t> Program5000(uint16_t di) {
    // These must agree with the immediates in the program bytes below, where 0x1357 is stored as
    // 0x57, 0x13 and 0x2468 as 0x68, 0x24.
    const uint16_t ax = 0x1357, cx = 0x2468;
    std::vector<Step> steps;
    for (uint16_t i = 0; i < 40; ++i) {
        // AX counts up and CX counts down by one a step. The first key is 0x1357 ^ 0x2468 =
        // 0x373F, and the cast brings the int result back to 16 bits.
        const auto key = static_cast<uint16_t>((ax + i) ^ (cx - i));
        // The key is captured by value because the step runs later, inside Encode, when this
        // variable is gone.
        steps.push_back([key](std::vector<uint8_t>& b, size_t at) { XorWordAt(b, at, key); });
    }
    // A COM program is loaded at address 0x100, so DI = 0x180 points to file offset 0x80, where
    // the block is put. With DI = 0x00F0 the address lies before the first byte of the file and
    // the case expects no detection.
    return Program(0x100)
        .At(0, {0xB8, 0x57, 0x13, 0xFA, 0xB9, 0x68, 0x24, 0xBF, static_cast<uint8_t>(di),
                static_cast<uint8_t>(di >> 8)})
        .At(0x80, Encode(BlockWith(kSig5000, 19), steps))
        .Bytes();
}

// 5001: loads, then "xor [bx], reg" in word or byte form with mode byte m.
// The loads before the key's default to "mov bx, 0x180", the block's address.
std::vector<uint8_t> Program5001(uint8_t opcode, uint8_t mode, uint8_t keyOpcode, uint16_t key,
                                 std::vector<uint8_t> loads = {0xBB, 0x80, 0x01}) {
    // The processor's register numbers, used as indexes into reg.
    enum { AX, CX };
    // The word form has a three-bit register field. In the byte form two bits choose the register
    // and bit 5 chooses its high half: mode 0x27 gives register 0 with high set, which is AH.
    const int keyReg = opcode == 0x31 ? (mode >> 3) & 7 : (mode >> 3) & 3;
    const bool high = opcode == 0x30 && (mode & 0x20);
    std::array<uint16_t, 8> reg{};
    // Opcodes 0xB8 to 0xBF load a 16-bit register whose number is the opcode less 0xB8. Another
    // opcode would index outside reg.
    reg[keyOpcode - 0xB8] = key;
    std::vector<Step> steps;
    for (int i = 0; i < 40; ++i) {
        // Read before the countdown, so the first step uses the key as loaded.
        const uint16_t k = reg[keyReg];
        if (opcode == 0x31)
            steps.push_back([k](std::vector<uint8_t>& b, size_t at) { XorWordAt(b, at, k); });
        else
            steps.push_back([k, high](std::vector<uint8_t>& b, size_t at) {
                b[at] ^= static_cast<uint8_t>(high ? k >> 8 : k);
            });
        // A key register other than CX falls by one a step along with CX. When CX is the key it
        // must fall once, not twice: 0x1234, then 0x1233. In the high-byte case 0x5A00 becomes
        // 0x59FF, so the byte used changes from 0x5A to 0x59 after the first step.
        if (keyReg != CX)
            --reg[keyReg];
        --reg[CX];
    }
    // The key load comes after the other loads and directly before the XOR instruction. The vector
    // was passed by value, so extending it leaves the caller's list alone.
    loads.insert(loads.end(), {keyOpcode, static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                               opcode, mode});
    return Program(0x100).At(0, loads).At(0x80, Encode(BlockWith(kSig5001, 21), steps)).Bytes();
}

// 5003's text, stored so that b[i + 1] ^= b[i] - 1 decodes it.
std::vector<uint8_t> WhaleText() {
    // Sixteen bytes: five before the text, nine of text and two after it. The T can follow \x05
    // directly because it is not a hexadecimal digit.
    const std::string plain = "\x01\x02\x03\x04\x05THE WHALE\x06\x07";
    std::vector<uint8_t> stored(16);
    // Decoding starts at the second byte, so the first is stored as it is.
    stored[0] = static_cast<uint8_t>(plain[0]);
    // The key comes from the plain byte, since the decoder has already restored b[i] when it
    // reaches b[i + 1]. With plain 02 03 the second byte is stored as 03 ^ (02 - 1) = 02, and
    // decoding gives 02 ^ 01 = 03.
    for (size_t i = 0; i < 15; ++i)
        stored[i + 1] = static_cast<uint8_t>(plain[i + 1] ^ (static_cast<uint8_t>(plain[i]) - 1));
    return stored;
}

// A call to the next instruction, then a jump far enough on that the text
// lies 9,120 bytes before the place reached.
std::vector<uint8_t> ProgramWhaleText() {
    const uint16_t target = 9300;
    // The jump starts at offset 3 and is three bytes long, so its displacement counts from offset
    // 6: 9300 - 6 = 9294. The text then lies at 9300 - 9120 = 180.
    const auto displacement = static_cast<uint16_t>(target - 6);
    return Program(9400)
        .At(0, {0xE8, 0x00, 0x00, 0xE9, static_cast<uint8_t>(displacement),
                static_cast<uint8_t>(displacement >> 8)})
        .At(target - 9120, WhaleText())
        .At(target, {0xCC})
        .Bytes();
}

// 5012: a backward conditional jump at offset i, after `s2` bytes counted in S2.
std::vector<uint8_t> Program5012(size_t i, uint8_t target, int s2, size_t length = 3000) {
    Program p(length);
    p.At(0, {0xBF, 0x2B, 0x2B});  // 2B twice: S1, S3 and S4 are met
    // Fills offsets 3 to i - 1 with s2 bytes of 0x93 and the rest 0x41. For i = 10 and s2 = 1,
    // offset 3 holds 0x93 and offsets 4 to 9 hold 0x41. A count above i - 3 would be cut short.
    for (size_t k = 3; k < i; ++k)
        p.At(k, {static_cast<uint8_t>(k - 3 < static_cast<size_t>(s2) ? 0x93 : 0x41)});
    // The displacement is a signed byte, so 0xF7 means 9 bytes back.
    p.At(i, {0x75, target});
    return p.Bytes();
}

// The signature stays at offset 100 whatever the length, so the window cases differ in file size
// alone.
std::vector<uint8_t> Program5011(size_t length) {
    return Program(length).At(0, {0xFA}).At(100, kSig5011).Bytes();
}

// An expected number of 0 stands for no detection. The later members have defaults, and a case
// that sets its own signatures must spell out the records and the missing name before them.
struct DetectionCase {
    const char* name;
    std::vector<uint8_t> file;
    uint16_t expected;
    Records records = Records::kFour;
    std::optional<uint16_t> nameMissing = {};
    std::vector<Signature> signatures = EveryKeyMissing();
};

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> start, size_t size = 0x40) {
    return Program(size).At(0, start).Bytes();
}

const std::vector<uint8_t> k5005 = {0x2E, 0xFF, 0x36, 0x12, 0x34, 0xC3};
const std::vector<uint8_t> k5013 = {0x5D, 0x8B, 0xF5, 0x56, 0xB0, 0x11, 0xB9, 0x22,
                                    0x33, 0x44, 0x2E, 0x30, 0x04, 0x46, 0xE2, 0xF9};

std::vector<DetectionCase> DetectionCases() {
    std::vector<uint8_t> with93 = {0x93};
    with93.insert(with93.end(), k5013.begin(), k5013.end());
    std::vector<uint8_t> almost5002 = kSig5002;
    for (size_t i : {2, 3, 6, 7, 9, 12, 13})
        almost5002[i] = 0x01;  // offsets the rule does not look at
    // Offset 14 is a place the rule does compare, so this single change from 0x75 to 0x74 must
    // prevent the detection.
    std::vector<uint8_t> wrong5002 = almost5002;
    wrong5002[14] = 0x74;
    // Both records have the key byte 0xE8, with which their programs begin, and a signature that
    // the bytes written there do not contain, so the file signature itself cannot match.
    const Signature callNextRecord = {0xE8, 1, 1, 0, {0xFF, 0xFE}};
    const Signature callTwoHopsRecord = {0xE8, 2, 1, 0, {0xFF, 0xFE}};
    // Starts with a call to the next instruction. The case that needs the flag drops these first
    // three bytes and puts 0xFA in their place, leaving the rest unchanged.
    const std::vector<uint8_t> counted = {0xE8, 0x00, 0x00, 0x81, 0xEB, 0x9F,
                                          0x23, 0xB9, 0x00, 0x23, 0x43, 0xE2};

    // Limits are tested from both sides. Sizes 2512 and 4048 fire while 2511 and 4049 do not, and
    // a jump at offset 60 fires with four counted bytes but not with three. The default length of
    // 3000 keeps the threshold cases inside the window.
    return {
        {"Decoded5000", Program5000(0x180), 5000},
        {"Decoded5000SwitchedOff", Program5000(0x180), 0, Records::kOff0},
        {"Decoded5000WithoutTheTable", Program5000(0x180), 0, Records::kNone},
        {"Decoded5000BlockBelow100h", Program5000(0x00F0), 0},
        {"Decoded5001WordForm", Program5001(0x31, 0x07, 0xB8, 0x4321), 5001},
        {"Decoded5001ByteFormHighByte", Program5001(0x30, 0x27, 0xB8, 0x5A00), 5001},
        {"Decoded5001KeyInCxCountsDownOnce", Program5001(0x31, 0x0F, 0xB9, 0x1234), 5001},
        // [bx+si]: both are loaded, and SI, the later of the two, is the address.
        {"Decoded5001LaterAddressRegisterWins",
         Program5001(0x31, 0x00, 0xB8, 0x4321, {0xBB, 0x00, 0x03, 0xBE, 0x80, 0x01}), 5001},
        {"Decoded5001ModeWithoutALoadedAddress", Program5001(0x31, 0x06, 0xB8, 0x4321), 0},
        {"Decoded5001SwitchedOff", Program5001(0x31, 0x07, 0xB8, 0x4321), 0, Records::kOff1},
        {"Pattern5002", Program(0x40).At(0, almost5002).Bytes(), 5002},
        {"Pattern5002OneByteOff", Program(0x40).At(0, wrong5002).Bytes(), 0},
        {"Pattern5002SwitchedOff", Program(0x40).At(0, almost5002).Bytes(), 0, Records::kOff2},
        {"Counted5003AfterACallToTheNext",
         Program(0x40).At(0, counted).Bytes(),
         5003,
         Records::kFour,
         {},
         {callNextRecord}},
        {"Counted5003NeedsTheCallNextFlag",
         Program(0x40)
             .At(0, {0xFA})
             .At(1, std::vector<uint8_t>(counted.begin() + 3, counted.end()))
             .Bytes(),
         0},
        {"DecodedText5003", ProgramWhaleText(), 5003, Records::kFour, {}, {callTwoHopsRecord}},
        {"Walk5004", Bytes({0xBB, 0x05, 0x00, 0xBE, 0x15, 0x00, 0xB9, 0x60, 0x09}), 5004},
        {"Walk5004RegistersDisagree", Bytes({0xBB, 0x05, 0x00, 0xBE, 0x16, 0x00, 0xB9, 0x60, 0x09}),
         0},
        {"Pattern5005", Program(0x40).At(0, k5005).Bytes(), 5005},
        {"Pattern5005WithoutItsName", Program(0x40).At(0, k5005).Bytes(), 0, Records::kFour, 5005},
        {"Pattern5008",
         Bytes({0xB8, 0x34, 0x12, 0xBA, 0x78, 0x56, 0x90, 0x90, 0x2E, 0x80, 0x34, 0x55, 0x46, 0x47,
                0x75, 0xF8}),
         5008},
        {"Pattern5008ShiftedTwice",
         Bytes({0xB8, 0x34, 0x12, 0xBA, 0x78, 0x56, 0xFA, 0x00, 0xFC, 0x00, 0x2E, 0x80, 0x00, 0x00,
                0x46, 0x47, 0x75, 0xF8}),
         5008},
        {"Fillers5009",
         Bytes({0x5E, 0x90, 0x90, 0x83, 0xC6, 0x05, 0x90, 0x8B, 0xFE, 0x8A, 0x5C, 0xFD}), 5009},
        {"Fillers5009Broken",
         Bytes({0x5E, 0x90, 0x90, 0x83, 0xC6, 0x05, 0x91, 0x8B, 0xFE, 0x8A, 0x5C, 0xFD}), 0},
        {"Pattern5013", Program(0x40).At(0, k5013).Bytes(), 5013},
        {"Pattern5013AfterXchg", Program(0x40).At(0, with93).Bytes(), 5013},
        {"Pattern5014Si", Bytes({0xBE, 0, 0, 0x80, 0x34, 0, 0x46, 0x81, 0xFE, 0, 0, 0x72}), 5014},
        {"Pattern5014Di", Bytes({0xBF, 0, 0, 0x80, 0x35, 0, 0x47, 0x81, 0xFF, 0, 0, 0x72}), 5014},
        {"Pattern5014Bx", Bytes({0xBB, 0, 0, 0x80, 0x37, 0, 0x43, 0x81, 0xFB, 0, 0, 0x72}), 5014},
        {"Pattern5014Mixed", Bytes({0xBB, 0, 0, 0x80, 0x34, 0, 0x46, 0x81, 0xFE, 0, 0, 0x72}), 0},
        {"Window5011Below", Program5011(2511), 0},
        {"Window5011Lowest", Program5011(2512), 5011},
        {"Window5011Highest", Program5011(4048), 5011},
        {"Window5011Above", Program5011(4049), 0},
        {"Record5011SwitchedOff", Program5011(3000), 0, Records::kOff3},
        {"Record5011AbsentFromAThreeRecordTable", Program5011(3000), 0, Records::kThree},
        {"Window5012Below", Program5012(10, 0xF7, 1, 2511), 0},
        {"Window5012Lowest", Program5012(10, 0xF7, 1, 2512), 5012},
        {"Window5012Highest", Program5012(10, 0xF7, 1, 4048), 5012},
        {"Window5012Above", Program5012(10, 0xF7, 1, 4049), 0},
        {"Threshold5012At10Is1", Program5012(10, 0xF7, 1), 5012},
        {"Threshold5012At10Unmet", Program5012(10, 0xF7, 0), 0},
        {"Threshold5012At60Is4", Program5012(60, 0xC8, 4), 5012},
        {"Threshold5012At60Unmet", Program5012(60, 0xC8, 3), 0},
        {"Threshold5012At100Is5", Program5012(100, 0xA0, 5), 5012},
        {"Threshold5012At100Unmet", Program5012(100, 0xA0, 4), 0},
        {"Jump5012TargetBeforeTheStart", Program5012(10, 0xF4, 1), 0},
    };
}

class DetectionTable : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTable, FiresAsExpected) {
    const DetectionCase& c = GetParam();
    TestTables tables;
    // The tables have to be filled before the scan below, which takes no table argument.
    tables.FileSignatures(c.signatures)
        .Builtins(BuiltinRecords(c.records))
        .Names(Names(c.nameMissing));
    ProgramFiles files;
    const ScanResult result = files.Scan(c.file);
    EXPECT_EQ(result.number, c.expected);
    // Without a detection the name must be empty too, so a name left behind by a rejected rule
    // fails the case.
    EXPECT_EQ(result.name, c.expected ? "Builtin" + std::to_string(c.expected) : "");
}

// The test framework accepts only letters, digits and underscores in these names and requires them
// to be unique.
INSTANTIATE_TEST_SUITE_P(Cases, DetectionTable, ::testing::ValuesIn(DetectionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The number 5005 appears twice with another number between, so a lookup that stops at the first
// hit returns "First" and fails. No built-in table is supplied, and 5005 is still expected.
TEST(BuiltinDetections, NameComesFromTheLastRecordWithTheNumber) {
    TestTables tables;
    tables.FileSignatures(EveryKeyMissing())
        .Names({{5005, "First"}, {5004, "Other"}, {5005, "Last"}});
    ProgramFiles files;
    const ScanResult result = files.Scan(Program(0x40).At(0, k5005).Bytes());
    EXPECT_EQ(result.number, 5005);
    EXPECT_EQ(result.name, "Last");
}

// The whole table is absent here, with the same outcome as a table that lacks just the number: the
// pattern is present but 0 is reported.
TEST(BuiltinDetections, NoVirusNameTableMeansClean) {
    TestTables tables;
    tables.FileSignatures(EveryKeyMissing());
    ProgramFiles files;
    EXPECT_EQ(files.Scan(Program(0x40).At(0, k5005).Bytes()).number, 0);
}

// In an unpacked image the decoding block and the 5003 text come from the image.
class ImageDetections : public ::testing::Test {
  protected:
    // Sets up by hand the state of a scan inside an unpacked image, then runs the trace directly.
    // The tests expect 1 for a detection and 0 for none.
    int Trace(std::vector<uint8_t>& image, uint32_t entry) {
        state_.held = image;
        state_.inImage = true;
        state_.imageEntryOffset = entry;
        state_.packerKind = kZ1;
        state_.name = &name_;
        return TraceAndMatch(state_);
    }
    ScanState state_;
    // The state holds a pointer to this buffer and the name is read back from it, so it has to
    // live as long as the state.
    VirusName name_{};
    TestTables tables_;
};

TEST_F(ImageDetections, DecodingBlockIsTakenFromTheImage) {
    tables_.FileSignatures(EveryKeyMissing())
        .Builtins(BuiltinRecords(Records::kThree))
        .Names(Names());
    // The same bytes as in the file case: DI = 0x180 must lead to offset 0x80 of the image.
    auto image = Program5000(0x180);
    ASSERT_EQ(Trace(image, 0), 1);
    EXPECT_EQ(state_.virusNumber, 5000);
    EXPECT_STREQ(name_.data(), "Builtin5000");
}

TEST_F(ImageDetections, WhaleTextIsTakenFromTheImage) {
    tables_.FileSignatures({{0xE8, 2, 1, 0, {0xFF, 0xFE}}}).Names(Names());
    auto image = ProgramWhaleText();
    ASSERT_EQ(Trace(image, 0), 1);
    EXPECT_EQ(state_.virusNumber, 5003);
}

TEST_F(ImageDetections, WhaleTextBeforeTheImageStartIsNotLookedFor) {
    tables_.FileSignatures({{0xE8, 1, 1, 0, {0xFF, 0xFE}}}).Names(Names());
    // The call leads to offset 3, and 9,120 bytes before that would be a negative offset, so there
    // is no text to decode.
    auto image = Program(0x40).At(0, {0xE8, 0x00, 0x00, 0xCC}).Bytes();
    EXPECT_EQ(Trace(image, 0), 0);
}

}  // namespace
}  // namespace engine::testing
