// The built-in detections, tried in their fixed order at the byte where the
// trace stopped. Four of them take a signature from the built-in detection
// table by record position; all report through the virus name table.
#include "engine/builtin_detections.h"

#include <array>
#include <cstring>
#include <optional>

#include "engine/pattern_tables.h"
#include "engine/trace_bytes.h"
#include "platform/little_endian.h"

namespace engine {
namespace {

// Reads only bytes the scan holds, counted from the current byte.
class Code {
  public:
    // Keeps a reference, not a copy, so the ScanState has to outlive this object. Offsets may be
    // negative to look back from the current byte.
    explicit Code(const ScanState& state) : state_(state) {}
    bool Has(int64_t offset, int64_t count = 1) const { return Holds(state_, offset, count); }
    uint8_t B(int64_t offset) const { return ByteAt(state_, offset); }
    // Little-endian word. It makes no range check of its own, so callers ask Has(offset, 2) first.
    uint16_t W(int64_t offset) const {
        return static_cast<uint16_t>(B(offset) | (B(offset + 1) << 8));
    }
    // Are the bytes from offset equal to pattern, where kAny stands for any byte?
    bool Is(int64_t offset, std::initializer_list<int> pattern) const {
        // Checking the whole length up front means a pattern that runs past the held bytes fails
        // as a whole and is never partly compared.
        if (!Has(offset, static_cast<int64_t>(pattern.size())))
            return false;
        int64_t i = offset;
        for (int want : pattern) {
            if (want != kAny && B(i) != want)
                return false;
            ++i;
        }
        return true;
    }
    static constexpr int kAny = -1;

  private:
    const ScanState& state_;
};

// A record of the built-in detection table, when the table has it and it is not switched off.
const uint8_t* DetectionRecord(size_t index) {
    // A missing table entry, a table with another record size and a switched-off record all give
    // null, and the rule that needs the record then does not fire.
    const PatternTable& table = Tables().slots[kBuiltinDetection];
    if (table.count <= index || table.recordSize != 42)
        return nullptr;
    const uint8_t* record = table.Record(index);
    return (record[sig::kFlags] & sig::kSwitchedOff) ? nullptr : record;
}

// The 40 bytes of a decoding block at run-time address A (file or image
// position A - 0x100), in 41 bytes whose last is 0 so a word can be taken at
// each of the 40 positions. Bytes the file or image does not have stay 0.
using DecodingBlock = std::array<uint8_t, 41>;

// Addresses below 0x100 have no position and give no block; 0x0150, for example, is position 0x50.
std::optional<DecodingBlock> TakeBlock(const ScanState& state, uint16_t address) {
    if (address < 0x100)
        return std::nullopt;
    DecodingBlock block{};
    const uint32_t at = address - 0x100u;
    if (state.inImage) {
        for (size_t i = 0; i < 40 && at + i < state.held.size(); ++i)
            block[i] = state.held[at + i];
    } else {
        ReadAt(state, at, std::span(block).first(40));
    }
    return block;
}

// Touches bytes i and i + 1, so calls for successive i overlap: every byte after the first takes
// the high half of one key and then the low half of the next. The calls must cover i in the same
// range as the block's 40 positions.
void XorWord(DecodingBlock& block, size_t i, uint16_t key) {
    platform::le::Put16(block, i, static_cast<uint16_t>(platform::le::Get16(block, i) ^ key));
}

// The value that "mov reg16, value" with this opcode first loads within bytes 0-15.
std::optional<uint16_t> FirstLoad(const Code& code, uint8_t opcode) {
    // The search steps byte by byte without decoding instructions, so an opcode value inside
    // another instruction's operand counts too. Only the first hit is used; if its two operand
    // bytes are not held there is no value.
    for (int64_t i = 0; i < 16 && code.Has(i); ++i) {
        if (code.B(i) == opcode) {
            if (!code.Has(i + 1, 2))
                return std::nullopt;
            return code.W(i + 1);
        }
    }
    return std::nullopt;
}

// Takes the start values of AX and CX and the block address in DI from the code, undoes the XOR
// decoding on a copy of the block and looks for the signature of record 0 in the result.
bool Fires5000(const ScanState& state, const Code& code) {
    const uint8_t* record = DetectionRecord(0);
    if (!record)
        return false;
    auto ax = FirstLoad(code, 0xB8);
    auto cx = FirstLoad(code, 0xB9);
    auto di = FirstLoad(code, 0xBF);
    if (!ax || !cx || !di)
        return false;
    auto block = TakeBlock(state, *di);
    if (!block)
        return false;
    uint16_t a = *ax, c = *cx;
    // The key changes at each step because one half counts up and the other down. With AX = 0x10
    // and CX = 0x05 the keys run 0x15, 0x11 ^ 0x04 = 0x15, 0x12 ^ 0x03 = 0x11.
    for (size_t i = 0; i < 40; ++i) {
        XorWord(*block, i, static_cast<uint16_t>(a ^ c));
        ++a;
        --c;
    }
    return SignatureMatches(*block, 19, record);
}

// Like Fires5000, but the registers are not fixed: it follows the register loads up to the first
// XOR instruction and reads from that instruction's mode byte which register holds the address and
// which the key.
bool Fires5001(const ScanState& state, const Code& code) {
    const uint8_t* record = DetectionRecord(1);
    if (!record)
        return false;
    // The order is the processor's own register numbering, so both op - 0xB8 and the fields of the
    // mode byte index reg directly; 0xBE - 0xB8 = 6 is SI.
    enum { AX, CX, DX, BX, SP, BP, SI, DI };
    std::array<uint16_t, 8> reg{};
    std::optional<uint8_t> mode;
    bool wordForm = false;
    // A later load of the same register replaces the earlier one, and a register never loaded
    // stays 0. Bytes that are neither a load nor an XOR are stepped over singly.
    for (int64_t i = 0; i <= 31;) {
        if (!code.Has(i))
            return false;
        const uint8_t op = code.B(i);
        if (op >= 0xB8 && op <= 0xBF) {
            if (!code.Has(i + 1, 2))
                return false;
            reg[op - 0xB8] = code.W(i + 1);
            i += 3;
        } else if (op == 0x30 || op == 0x31) {
            if (!code.Has(i + 1))
                return false;
            mode = code.B(i + 1);
            wordForm = op == 0x31;
            break;
        } else {
            ++i;
        }
    }
    if (!mode)
        return false;
    // The low three bits choose the 8086 addressing form, which can name two registers. A register
    // holding 0 is passed over, and a later test overrides an earlier one: for form 0 (BX + SI)
    // with both non-zero, SI is taken.
    const int rm = *mode & 7;
    int address = -1;
    if (reg[BX] != 0 && (rm == 0 || rm == 1 || rm == 7))
        address = BX;
    if (reg[BP] != 0 && (rm == 2 || rm == 3 || rm == 6))
        address = BP;
    if (reg[SI] != 0 && (rm == 0 || rm == 2 || rm == 4))
        address = SI;
    if (reg[DI] != 0 && (rm == 1 || rm == 3 || rm == 5))
        address = DI;
    if (address < 0)
        return false;
    // In the byte form, bits 3-4 name the register and bit 5 its high half. Opcode 0x30 with mode
    // 0x34 is "xor [si], dh": key 2 (DX), high byte, address SI.
    const int key = wordForm ? (*mode >> 3) & 7 : (*mode >> 3) & 3;
    const bool highByte = !wordForm && (*mode & 0x20);
    auto block = TakeBlock(state, reg[address]);
    if (!block)
        return false;
    for (size_t i = 0; i < 40; ++i) {
        if (wordForm)
            XorWord(*block, i, reg[key]);
        else
            (*block)[i] ^= static_cast<uint8_t>(highByte ? reg[key] >> 8 : reg[key]);
        // CX counts down at every step anyway, so a key held in CX must not be decremented here as
        // well.
        if (key != CX)
            --reg[key];
        --reg[CX];
    }
    return SignatureMatches(*block, 21, record);
}

bool Fires5002(const Code& code) {
    const uint8_t* record = DetectionRecord(2);
    if (!record || !code.Has(0, 15))
        return false;
    // Only eight of the first 15 bytes are compared; the others may hold anything. The first
    // signature byte is stored complemented.
    const uint8_t* s = record + sig::kSignature;
    if (code.B(0) != static_cast<uint8_t>(~s[0]))
        return false;
    for (int i : {1, 4, 5, 8, 10, 11, 14})
        if (code.B(i) != s[i])
            return false;
    return true;
}

// Fires on either of two signs: three marker instructions before a LOOP (0xE2), or the name in the
// decoded body.
bool Fires5003(const ScanState& state, const Code& code, bool callNext) {
    if (!callNext)
        return false;
    int count = 0;
    int64_t j = 0;
    while (j <= 31 && code.Has(j) && code.B(j) != 0xE2) {
        if (code.Is(j, {0x81, 0xEB, 0x9F, 0x23})) {
            ++count;
            j += 4;
        } else if (code.B(j) == 0xB9 && code.Is(j + 2, {0x23})) {
            ++count;
            j += 3;
        } else {
            // 0x43 counts only as the third marker, once two others have been seen; before that it
            // is stepped over like any other byte.
            if (code.B(j) == 0x43 && count == 2)
                ++count;
            ++j;
        }
    }
    if (count == 3 && code.Is(j, {0xE2}))
        return true;

    // The body 9,120 bytes back, decoded with its running key, holds the name.
    std::array<uint8_t, 16> text{};
    if (state.inImage) {
        if (!code.Has(-9120, 16))
            return false;
        for (int64_t i = 0; i < 16; ++i)
            text[static_cast<size_t>(i)] = code.B(-9120 + i);
    } else {
        // The position test comes first so that the subtraction cannot go below zero; a short read
        // also means no detection.
        if (state.position < 9120 || ReadAt(state, state.position - 9120, text) != text.size())
            return false;
    }
    // Each byte is decoded with the already decoded byte before it, less one, so the loop must run
    // forward. With text[0] = 0x41, a stored 0x14 becomes 0x14 ^ 0x40 = 0x54, "T".
    for (size_t i = 0; i < 15; ++i)
        text[i + 1] ^= static_cast<uint8_t>(text[i] - 1);
    return std::memcmp(text.data() + 5, "THE WHALE", 9) == 0;
}

// Remembers the low operand bytes of the latest BX and SI loads. At a CX load their low four bits
// must agree, or the search ends at once; it fires when CX is loaded with 0x0960. Low bytes 0x10
// and 0x30 agree, for example.
bool Fires5004(const Code& code) {
    std::optional<uint8_t> x, y;
    for (int64_t i = 0; i <= 49 && code.Has(i);) {
        const uint8_t op = code.B(i);
        if (op == 0xBB || op == 0xBE) {
            if (!code.Has(i + 1))
                return false;
            (op == 0xBB ? x : y) = code.B(i + 1);
            i += 3;
        } else if (op == 0xB9) {
            if (!x || !y || (*x & 0x0F) != (*y & 0x0F))
                return false;
            if (code.Is(i + 1, {0x60, 0x09}))
                return true;
            ++i;
        } else {
            ++i;
        }
    }
    return false;
}

bool Fires5005(const Code& code) {
    // "push word cs:[address]" followed by "ret", a jump through memory; the address itself is
    // free.
    return code.Is(0, {0x2E, 0xFF, 0x36, Code::kAny, Code::kAny, 0xC3});
}

bool Fires5008(const Code& code) {
    if (!code.Has(0, 7) || (code.B(0) & 0xF8) != 0xB8 || (code.B(3) & 0xF8) != 0xB8)
        return false;
    // Two filler instructions may follow the two register loads, each taken as one byte long if it
    // is 0x90-0x9F and as two otherwise. s counts the extra bytes: a two-byte filler at 6 and a
    // one-byte one at 8 give s = 1, so the decoding loop is expected at byte 9.
    int64_t s = (code.B(6) & 0xF0) != 0x90 ? 1 : 0;
    if (!code.Has(s + 7))
        return false;
    if ((code.B(s + 7) & 0xF0) != 0x90)
        ++s;
    if (!code.Has(s + 8, 8))
        return false;
    return code.B(s + 8) == 0x2E && code.B(s + 9) == 0x80 && (code.B(s + 12) & 0xF0) == 0x40 &&
           (code.B(s + 13) & 0xF0) == 0x40 && code.B(s + 14) == 0x75 &&
           (code.B(s + 15) & 0xF0) == 0xF0;
}

// Matches pop si; add si, n; mov di, si; mov bl, [si-3], with any number of NOPs between them.
bool Fires5009(const Code& code) {
    if (!code.Is(0, {0x5E}))
        return false;
    int64_t i = 1;
    auto skipNops = [&] {
        while (code.Has(i) && code.B(i) == 0x90)
            ++i;
    };
    skipNops();
    if (!code.Is(i, {0x83, 0xC6, Code::kAny}))
        return false;
    i += 3;
    skipNops();
    if (!code.Is(i, {0x8B, 0xFE}))
        return false;
    i += 2;
    skipNops();
    return code.Is(i, {0x8A, 0x5C, 0xFD});
}

bool Fires5013(const Code& code) {
    // One leading 0x93 (xchg ax, bx) is optional and shifts the whole pattern by a byte. The key,
    // the count and the byte after the count are free; the closing loop jumps back seven bytes, to
    // that last free byte.
    const int64_t s = code.Is(0, {0x93}) ? 1 : 0;
    constexpr int _ = Code::kAny;
    return code.Is(
        s, {0x5D, 0x8B, 0xF5, 0x56, 0xB0, _, 0xB9, _, _, _, 0x2E, 0x30, 0x04, 0x46, 0xE2, 0xF9});
}

bool Fires5014(const Code& code) {
    if (!code.Has(0, 12) || code.B(3) != 0x80 || code.B(7) != 0x81 || code.B(11) != 0x72)
        return false;
    const std::array<uint8_t, 4> seen = {code.B(0), code.B(4), code.B(6), code.B(8)};
    // Each row is the same loop built on one pointer register: SI, DI, then BX. All four bytes
    // must come from one row, so a mix of registers does not match.
    constexpr std::array<std::array<uint8_t, 4>, 3> kForms = {{
        {0xBE, 0x34, 0x46, 0xFE},
        {0xBF, 0x35, 0x47, 0xFF},
        {0xBB, 0x37, 0x43, 0xFB},
    }};
    for (const auto& form : kForms)
        if (seen == form)
            return true;
    return false;
}

// 5011 and 5012 look only at programs whose remainder after the traced
// position lies in this window. The length of an LZEXE-kind file is not known
// to the scan, whose file was left behind with the compressed data.
bool InLengthWindow(const ScanState& state) {
    if (state.packerKind == kLzexe)
        return false;
    uint32_t length = 0;
    // The seek yields the length and leaves the file positioned at its end.
    if (platform::Failed(platform::dos::Seek(state.file, 0, platform::dos::kSeekEnd, length)))
        return false;
    // A position beyond the end wraps to a huge remainder, which the upper limit rejects. Length
    // 10,000 and position 7,000 leave 3,000, inside the window.
    const uint32_t remainder = length - state.position;
    return remainder >= 2512 && remainder <= 4048;
}

// Counts byte values while walking forward and, at each backward JNZ (0x75), judges the bytes
// before it by how often certain opcodes occurred.
bool Fires5012(const Code& code) {
    std::array<uint8_t, 256> n{};  // 8-bit counters, as the rule counts
    for (int64_t i = 0; i <= 180; ++i) {
        if (i > 0)
            ++n[code.B(i - 1)];
        if (!code.Has(i, 2))
            return false;
        // The jump must go back 9 to 128 bytes and land at position 1 to 127. At i = 20, 0xF0
        // lands at 6 and is accepted; 0xE0 would land at -10 and is skipped.
        const uint8_t target = code.B(i + 1);
        if (code.B(i) != 0x75 || target < 0x80 || target > 0xF7 ||
            static_cast<int8_t>(static_cast<uint8_t>(target + i + 2)) <= 0)
            continue;
        // The further in the jump lies, the more bytes of the s2 group are asked for.
        const uint8_t threshold = i < 20 ? 1 : i < 55 ? 3 : i < 70 ? 4 : 5;
        auto sum = [&n](std::initializer_list<uint8_t> values) {
            uint8_t total = 0;
            for (uint8_t v : values)
                total = static_cast<uint8_t>(total + n[v]);
            return total;
        };
        // The groups overlap, so one byte can count in several: a single 0x2B adds to s1, s3 and
        // s4.
        const uint8_t s1 = sum({0xCE, 0xCF, 0xB1, 0xD3, 0xC3, 0xF7, 0x2B, 0xC6, 0xC7, 0x2D, 0x50,
                                0x95, 0x97, 0x87, 0xCB, 0xDD});
        const uint8_t s2 = sum({0x81, 0x8B, 0x93, 0xB8});
        const uint8_t s3 = sum({0x2B, 0x87, 0x33, 0x8B});
        const uint8_t s4 = sum({0xD1, 0xD3, 0xF7, 0x2B, 0x81, 0x2D, 0x33});
        if (s2 >= threshold && s1 >= 1 && s3 >= 2 && s4 >= 1)
            return true;
    }
    return false;
}

// A cheap test of the first byte that decides whether the length lookup and the counting of
// Fires5012 are worth doing.
bool FiresOpening5012(const Code& code) {
    if (!code.Has(0))
        return false;
    switch (code.B(0)) {
        case 0x50:
        case 0xAB:
        case 0xBB:
        case 0xBD:
        case 0xBE:
        case 0xBF:
            return true;
        default:
            return false;
    }
}

// Which detection fires first, 0 for none.
uint16_t FirstFiring(ScanState& state, bool callNext) {
    // The order below settles which number is reported when several rules match, so moving a test
    // can change results.
    const Code code(state);
    if (Fires5000(state, code))
        return kDetection5000;
    if (Fires5001(state, code))
        return kDetection5001;
    if (Fires5002(code))
        return kDetection5002;
    if (Fires5003(state, code, callNext))
        return kDetection5003;
    if (Fires5004(code))
        return kDetection5004;
    if (Fires5005(code))
        return kDetection5005;
    if (Fires5008(code))
        return kDetection5008;
    if (Fires5009(code))
        return kDetection5009;
    if (Fires5013(code))
        return kDetection5013;
    if (Fires5014(code))
        return kDetection5014;
    const uint8_t* record3 = DetectionRecord(3);
    const bool opening5012 = FiresOpening5012(code);
    // The length is looked up only if 5011 has its record or 5012 its opening byte, which spares
    // the other scans a file seek.
    if ((record3 || opening5012) && InLengthWindow(state)) {
        for (int64_t offset = 0; record3 && offset < 180; ++offset)
            if (SignatureMatchesHere(state, offset, record3))
                return kDetection5011;
        if (opening5012 && Fires5012(code))
            return kDetection5012;
    }
    return 0;
}

}  // namespace

int NamedDetection(ScanState& state, uint16_t number) {
    const PatternTable& names = Tables().slots[kVirusNames];
    if (names.recordSize != 18)
        return 0;
    // Searched from the last record back, so of several records with the same number the last one
    // wins. An empty table skips the loop, and state is left untouched unless a record is found.
    for (size_t i = names.count; i-- > 0;) {
        const uint8_t* record = names.Record(i);
        if (platform::le::Get16(record + vname::kNumber) == number) {
            if (state.name)
                CopyName(*state.name, record + vname::kName);
            state.virusNumber = number;
            return 1;
        }
    }
    return 0;
}

// Returns 1 only when the firing rule's number also has a name record; otherwise 0, without trying
// the rules after it.
int BuiltinDetections(ScanState& state, bool callNext) {
    const uint16_t number = FirstFiring(state, callNext);
    return number ? NamedDetection(state, number) : 0;
}

}  // namespace engine
