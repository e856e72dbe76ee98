// TraceAndMatch: from the program's first byte, normalise a few common entry
// stubs, follow the jumps and calls the file signature records ask for, and
// compare the key byte's group of records on the way; then the built-in
// detections at the byte where the trace stopped.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/builtin_detections.h"
#include "engine/pattern_tables.h"
#include "engine/scan_state.h"
#include "engine/trace_bytes.h"
#include "platform/little_endian.h"

namespace engine {
namespace {

constexpr bool IsPadding(uint8_t b) {
    return b == 0x00 || b == 0x90 || b == 0xF0;
}
// Near call or near jump.
constexpr bool IsJumpByte(uint8_t b) {
    return b == 0xE8 || b == 0xE9;
}
constexpr bool IsHopByte(uint8_t b) {
    return IsJumpByte(b) || b == 0xEB;
}

class Tracer {
  public:
    explicit Tracer(ScanState& state) : s_(state) {}
    int Run();

  private:
    enum class Hop { Taken, Stopped, Failed, Ended };

    bool Has(int64_t offset, int64_t count = 1) const { return Holds(s_, offset, count); }
    uint8_t B(int64_t offset) const { return ByteAt(s_, offset); }
    uint16_t W(int64_t offset) const {
        return static_cast<uint16_t>(B(offset) | (B(offset + 1) << 8));
    }
    void Set(int64_t offset, uint8_t value) {
        s_.held[static_cast<size_t>(static_cast<int64_t>(s_.current) + offset)] = value;
    }
    bool CurrentIs(bool (*test)(uint8_t)) const { return Has(0) && test(B(0)); }

    void Advance(int64_t n) {
        s_.current += static_cast<size_t>(n);
        s_.position += static_cast<uint32_t>(n);
        s_.validCount = static_cast<int16_t>(s_.validCount - n);
    }
    // b1 is a near jump or call and b0 is not: step onto it.
    void StepOntoJump() {
        if (Has(0, 2) && IsJumpByte(B(1)) && !IsJumpByte(B(0)))
            Advance(1);
    }
    // Reads count bytes at the position into the scan buffer; nothing is
    // changed when nothing comes.
    bool Refill(int64_t count) {
        count = std::clamp<int64_t>(count, 0, kScanBufferSize);
        const uint16_t got =
            ReadAt(s_, s_.position, std::span(s_.buffer).first(static_cast<size_t>(count)));
        if (got == 0)
            return false;
        s_.current = 0;
        s_.validCount = static_cast<int16_t>(got);
        return true;
    }

    bool SkipPadding();
    bool Normalise();
    bool NormaliseCom();
    void FarTransfer(uint16_t distance);
    void MakeNearJump(int64_t at, uint16_t value);
    Hop TakeHop();
    bool Compare(size_t record);

    ScanState& s_;
    const PatternTable& table_ = Tables().slots[kFileSignatures];
    bool callNext_ = false;
    int shortJumps_ = 0;
    // Rule B writes its jump at b1 and steps onto it, while the position
    // stays with the stub's first byte: that jump leads from the stub's
    // first byte. A refill at the position lands there by itself; a hop
    // inside an image must start one byte back.
    bool jumpFromStub_ = false;
    int result_ = 0;  // of a scan that a hop ended
};

bool Tracer::SkipPadding() {
    if (!CurrentIs(IsPadding))
        return true;
    // Runs of padding in an image can be long: step over each held run at once.
    for (;;) {
        const auto start = static_cast<int64_t>(s_.current);
        const int64_t end = HeldEnd(s_);
        int64_t i = start;
        while (i < end && IsPadding(s_.held[static_cast<size_t>(i)]))
            ++i;
        Advance(i - start);
        if (i < end)
            return true;
        if (s_.inImage || !Refill(kScanBufferSize))
            return false;
    }
}

// An entry stub "mov reg, V; ... ret/jmp reg" becomes the near jump to run-time
// address V it stands for, written over the stub's first byte at `at`.
void Tracer::MakeNearJump(int64_t at, uint16_t value) {
    const auto displacement = static_cast<uint16_t>(value - 0x103);
    Set(at, 0xE9);
    Set(at + 1, static_cast<uint8_t>(displacement));
    Set(at + 2, static_cast<uint8_t>(displacement >> 8));
}

// A far transfer whose target lies `distance` bytes on: the trace goes on there.
void Tracer::FarTransfer(uint16_t distance) {
    s_.position += distance;
    if (s_.inImage) {
        s_.current += distance;
        return;
    }
    if (!Refill(s_.validCount)) {
        s_.current = 0;
        s_.validCount = 0;
    }
}

bool Tracer::NormaliseCom() {
    auto masked = [this](int64_t i, uint8_t mask, uint8_t value) { return (B(i) & mask) == value; };
    // A: the jump follows a one-byte instruction.
    if (Has(0, 2) && IsJumpByte(B(1)) && !IsJumpByte(B(0))) {
        Advance(1);
        return true;
    }
    // B: push segment; mov reg, V; push reg; retf.
    if (Has(0, 6) && masked(0, 0xE7, 0x06) && masked(1, 0xF8, 0xB8) && masked(4, 0xF8, 0x50) &&
        B(5) == 0xCB) {
        MakeNearJump(1, W(2));
        s_.current += 1;  // position and valid count stay with the stub's first byte
        jumpFromStub_ = true;
        return true;
    }
    // C: push segment; segment arithmetic; push; mov reg, offset; push; retf.
    if (Has(0, 12) && masked(0, 0xE7, 0x06) && B(1) == 0x8C && masked(2, 0xC0, 0xC0) &&
        B(3) == 0x05 && masked(6, 0xF8, 0x50) && masked(7, 0xF8, 0xB8) && masked(10, 0xF8, 0x50) &&
        B(11) == 0xCB) {
        FarTransfer(static_cast<uint16_t>(W(4) * 16 + W(8) - 0x100));
        return true;
    }
    // D: mov reg, V; push reg; ret.  E: mov reg, V; jmp reg.
    if (Has(0, 5) && masked(0, 0xF8, 0xB8) &&
        ((masked(3, 0xF8, 0x50) && B(4) == 0xC3) || (B(3) == 0xFF && masked(4, 0xF8, 0xE0)))) {
        MakeNearJump(0, W(1));
        return true;
    }
    // F: mov reg, value; jmp.
    if (Has(0, 4) && masked(0, 0xF8, 0xB8) && B(3) == 0xE9) {
        Advance(3);
        return true;
    }
    // G: push segment; pop segment; call.
    if (Has(0, 3) && masked(0, 0xE7, 0x06) && masked(1, 0xE7, 0x07) && B(2) == 0xE8) {
        Advance(2);
        return true;
    }
    // H: push reg; xor or sub reg, reg; call.
    if (Has(0, 4) && masked(0, 0xF8, 0x50) && masked(1, 0xFD, 0x31) && masked(2, 0xC0, 0xC0) &&
        B(3) == 0xE8) {
        Advance(3);
        return true;
    }
    // I: jnc taken as a short jump.
    if (Has(0) && B(0) == 0x73) {
        Set(0, 0xEB);
        return true;
    }
    // J: mov bx, [a]; mov si, [b]; jmp bx.
    if (Has(0, 12) && B(0) == 0x2E && B(1) == 0x8B && B(2) == 0x1E && B(5) == 0x2E &&
        B(6) == 0x8B && B(7) == 0x36 && B(10) == 0xFF && B(11) == 0xE3) {
        const auto m = static_cast<uint16_t>(W(3) - 0x100);
        if (!Has(m, 2))
            return false;
        FarTransfer(static_cast<uint16_t>(W(m) - 0x100));
        return true;
    }
    return false;
}

// Applies the first start rule that fits, once.
bool Tracer::Normalise() {
    if (!s_.exeType)
        return NormaliseCom();
    if (Has(0, 2) && IsJumpByte(B(1)) && !IsJumpByte(B(0))) {
        Advance(1);
        return true;
    }
    if (Has(0) && B(0) == 0x73) {
        Set(0, 0xEB);
        return true;
    }
    return false;
}

Tracer::Hop Tracer::TakeHop() {
    const uint8_t op = B(0);
    int64_t length;
    if (op == 0xEB) {
        if (!Has(1))
            return Hop::Stopped;
        length = B(1) + 2;  // short jumps are followed forward only
    } else {
        if (!Has(1, 2))
            return Hop::Stopped;
        length = static_cast<int16_t>(W(1)) + 3;
        if (op == 0xE8 && W(1) == 0)
            callNext_ = true;
    }
    if (op != 0xE8 && s_.exeType && Has(1, 8) && B(1) == 0xB8 && B(2) == 0x23 && B(3) == 0x4D &&
        B(4) == 0x5A && B(5) == 0xF0 && B(6) == 0x01 && B(7) == 0x10 && B(8) == 0x00) {
        result_ = NamedDetection(s_, kDetection5003);
        return Hop::Ended;
    }
    s_.position += static_cast<uint32_t>(length);
    const bool fromStub = std::exchange(jumpFromStub_, false);
    if (s_.inImage) {
        s_.current += static_cast<size_t>(fromStub ? length - 1 : length);
        return Hop::Taken;
    }
    bool moved = false;
    if (op == 0xEB && ++shortJumps_ < 3 && Has(length)) {
        s_.current += static_cast<size_t>(length);
        s_.validCount = static_cast<int16_t>(s_.validCount - length);
        moved = true;
    }
    // A chain of short jumps inside the buffer is followed before the next read.
    if (moved && B(0) == 0xEB && shortJumps_ <= 2)
        return Hop::Taken;
    shortJumps_ = 0;
    if (!Refill(s_.validCount))
        return Hop::Stopped;
    return SkipPadding() ? Hop::Taken : Hop::Failed;
}

bool Tracer::Compare(size_t index) {
    const uint8_t* record = table_.Record(index);
    if (!SignatureMatchesHere(s_, platform::le::Get16(record + sig::kOffset), record))
        return false;
    if (s_.name)
        CopyName(*s_.name, record + sig::kName);
    s_.virusNumber = platform::le::Get16(record + sig::kVirusNumber);
    return true;
}

int Tracer::Run() {
    if (s_.inImage)
        s_.current += s_.imageEntryOffset;
    if (CurrentIs(IsPadding) && !SkipPadding())
        return 0;
    Normalise();
    if (CurrentIs(IsPadding) && !SkipPadding())
        return 0;

    if (!Has(0) || table_.recordSize != 42)
        return 0;
    const auto keys = Tables().KeyIndex();
    const uint8_t key = B(0);
    auto group = std::lower_bound(keys.begin(), keys.end(), key,
                                  [](const KeyIndexEntry& e, uint8_t k) { return e.keyByte < k; });
    if (group == keys.end() || group->keyByte != key)
        return 0;  // the built-in detections are not tried either
    const size_t first = group->first, last = group->last;
    if (first > last || last >= table_.count)
        return 0;
    auto hops = [this](size_t index) { return table_.Record(index)[sig::kHopCount]; };

    if (!CurrentIs(IsHopByte)) {
        for (size_t j = first; j <= last; ++j)
            if (Compare(j))
                return 1;
        return BuiltinDetections(s_, callNext_);
    }

    // First hop sequence: as many hops as the group's first record asks for.
    for (int n = hops(first); n > 0; --n) {
        StepOntoJump();
        if (!CurrentIs(IsHopByte))
            break;
        const Hop hop = TakeHop();
        if (hop == Hop::Ended)
            return result_;
        if (hop == Hop::Failed)
            return 0;
        if (hop == Hop::Stopped)
            break;
        StepOntoJump();
    }

    // Group walk: each record is compared where the trace stands; a record
    // that asks for more hops than the one before owes the difference.
    size_t j = first;
    int owed = 0;
    for (;;) {
        if (Compare(j))
            return 1;
        const int h = hops(j);
        ++j;
        if (j <= last) {
            owed = hops(j);
            if (owed <= h)
                continue;
            owed -= h;
        }
        StepOntoJump();
        if (CurrentIs(IsHopByte)) {
            while (owed > 0) {
                if (!CurrentIs(IsHopByte)) {
                    owed = 0;
                    break;
                }
                const uint8_t op = B(0);
                const Hop hop = TakeHop();
                if (hop == Hop::Ended)
                    return result_;
                if (hop == Hop::Failed)
                    return 0;
                if (hop == Hop::Stopped)
                    break;
                if (s_.inImage && IsJumpByte(op) && !SkipPadding())
                    return 0;
                --owed;
            }
        } else {
            // Not at a jump: step past the records that ask for more hops.
            size_t k = j;
            for (size_t l = j; l <= last; ++l)
                if (hops(l) > hops(k))
                    ++k;
            j = k;
        }
        if (j > last)
            break;
    }
    return BuiltinDetections(s_, callNext_);
}

}  // namespace

int TraceAndMatch(ScanState& state) {
    return Tracer(state).Run();
}

}  // namespace engine
