// The tests' own scanner and cleaner over plain bytes (see reference_set.h).
#include <array>
#include <stdexcept>

#include "reference_set.h"

namespace reference {
namespace {

uint16_t W(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

bool Padding(uint8_t b) {
    return b == 0x00 || b == 0x90 || b == 0xF0;
}
bool JumpByte(uint8_t b) {
    return b == 0xE8 || b == 0xE9;
}
bool AnyJump(uint8_t b) {
    return b == 0xE8 || b == 0xE9 || b == 0xEB;
}

struct Tracer {
    const PatternSet& set;
    std::span<const uint8_t> file;
    bool exe = false;
    uint32_t position = 0;
    int valid = 0;
    std::array<uint8_t, 1024> buf{};
    size_t cur = 0;
    bool callNext = false;
    int shortJumps = 0;
    Found found;

    // Only the bytes held from the current byte on are ever looked at.
    bool Has(size_t k, size_t n = 1) const { return k + n <= static_cast<size_t>(valid); }
    uint8_t B(size_t k) const { return Has(k) ? buf[cur + k] : 0; }
    uint16_t Wd(size_t k) const { return static_cast<uint16_t>(B(k) | (B(k + 1) << 8)); }

    int Read(uint32_t at, size_t count) {
        size_t n = 0;
        for (; n < count && n < buf.size() && at + n < file.size(); ++n)
            buf[n] = file[at + n];
        return static_cast<int>(n);
    }
    void Advance(int n) {
        cur += n;
        position += n;
        valid -= n;
    }
    bool SkipPadding() {
        while (Has(0) && Padding(B(0)))
            Advance(1);
        while (valid <= 0 || Padding(B(0))) {
            if (valid <= 0) {
                const int n = Read(position, 1024);
                if (n == 0)
                    return false;
                valid = n;
                cur = 0;
            }
            while (Has(0) && Padding(B(0)))
                Advance(1);
        }
        return true;
    }
    bool Matches(const Signature& s, size_t at) const {
        if (s.flags & 0x08)
            return false;
        if (!Has(at, s.bytes.size()))
            return false;
        for (size_t i = 0; i < s.bytes.size(); ++i)
            if (B(at + i) != s.bytes[i])
                return false;
        return true;
    }
    bool Named(uint16_t number) {
        for (size_t i = set.names.size(); i-- > 0;)
            if (set.names[i].first == number) {
                found = {number, set.names[i].second};
                return true;
            }
        return false;
    }

    void Refill(uint32_t newPosition) {
        position = newPosition;
        valid = Read(position, static_cast<size_t>(std::max(valid, 0)));
        cur = 0;
    }

    void Normalise() {
        auto and_ = [&](size_t k, uint8_t m, uint8_t v) { return Has(k) && (B(k) & m) == v; };
        auto eq = [&](size_t k, uint8_t v) { return Has(k) && B(k) == v; };
        auto setJump = [&](size_t at, uint16_t v) {
            buf[cur + at] = 0xE9;
            const uint16_t d = static_cast<uint16_t>(v - 0x103);
            buf[cur + at + 1] = static_cast<uint8_t>(d);
            buf[cur + at + 2] = static_cast<uint8_t>(d >> 8);
        };
        if (Has(1) && JumpByte(B(1)) && !JumpByte(B(0))) {
            Advance(1);
            return;
        }
        if (exe) {
            if (eq(0, 0x73))
                buf[cur] = 0xEB;
            return;
        }
        if (and_(0, 0xE7, 0x06) && and_(1, 0xF8, 0xB8) && and_(4, 0xF8, 0x50) && eq(5, 0xCB)) {
            const uint16_t v = Wd(2);
            setJump(1, v);
            cur += 1;
            return;
        }
        if (and_(0, 0xE7, 0x06) && eq(1, 0x8C) && and_(2, 0xC0, 0xC0) && eq(3, 0x05) &&
            and_(6, 0xF8, 0x50) && and_(7, 0xF8, 0xB8) && and_(10, 0xF8, 0x50) && eq(11, 0xCB)) {
            const uint16_t t = static_cast<uint16_t>(Wd(4) * 16 + Wd(8) - 0x100);
            Refill(position + t);
            return;
        }
        if (and_(0, 0xF8, 0xB8) && and_(3, 0xF8, 0x50) && eq(4, 0xC3)) {
            setJump(0, Wd(1));
            return;
        }
        if (and_(0, 0xF8, 0xB8) && eq(3, 0xFF) && and_(4, 0xF8, 0xE0)) {
            setJump(0, Wd(1));
            return;
        }
        if (and_(0, 0xF8, 0xB8) && eq(3, 0xE9)) {
            Advance(3);
            return;
        }
        if (and_(0, 0xE7, 0x06) && and_(1, 0xE7, 0x07) && eq(2, 0xE8)) {
            Advance(2);
            return;
        }
        if (and_(0, 0xF8, 0x50) && and_(1, 0xFD, 0x31) && and_(2, 0xC0, 0xC0) && eq(3, 0xE8)) {
            Advance(3);
            return;
        }
        if (eq(0, 0x73)) {
            buf[cur] = 0xEB;
            return;
        }
        if (eq(0, 0x2E) && eq(1, 0x8B) && eq(2, 0x1E) && eq(5, 0x2E) && eq(6, 0x8B) &&
            eq(7, 0x36) && eq(10, 0xFF) && eq(11, 0xE3)) {
            const uint16_t m = static_cast<uint16_t>(Wd(3) - 0x100);
            if (!Has(m, 2))
                return;
            const uint16_t t = static_cast<uint16_t>(Wd(m) - 0x100);
            Refill(position + t);
        }
    }

    enum class HopResult { kDone, kStop, kFail, kFound };
    HopResult Hop() {
        const uint8_t op = B(0);
        int32_t length;
        if (op == 0xEB)
            length = B(1) + 2;
        else
            length = static_cast<int16_t>(Wd(1)) + 3;
        if (op == 0xE8 && B(1) == 0 && B(2) == 0)
            callNext = true;
        if ((op == 0xE9 || op == 0xEB) && exe && B(1) == 0xB8 && B(2) == 0x23) {
            static constexpr uint8_t kMark[6] = {0x4D, 0x5A, 0xF0, 0x01, 0x10, 0x00};
            bool same = Has(3, 6);
            for (int i = 0; same && i < 6; ++i)
                same = B(3 + i) == kMark[i];
            if (same)
                return Named(5003) ? HopResult::kFound : HopResult::kFail;
        }
        position += length;
        bool moved = false;
        if (op == 0xEB) {
            ++shortJumps;
            if (shortJumps < 3 && Has(length)) {
                cur += length;
                valid -= length;
                moved = true;
            }
        }
        if (!(moved && B(0) == 0xEB && shortJumps <= 2)) {
            shortJumps = 0;
            const int n = Read(position, static_cast<size_t>(std::max(valid, 0)));
            if (n == 0)
                return HopResult::kStop;
            valid = n;
            cur = 0;
            if (!SkipPadding())
                return HopResult::kFail;
        }
        return HopResult::kDone;
    }
    void AdvanceBeforeJump() {
        if (Has(1) && JumpByte(B(1)) && !JumpByte(B(0)))
            Advance(1);
    }

    bool Builtins();
    bool Trace();
};

bool Tracer::Trace() {
    if (Padding(B(0)) && !SkipPadding())
        return false;
    Normalise();
    if (!SkipPadding())
        return false;
    size_t first = 0, last = 0;
    bool inIndex = false;
    for (size_t i = 0; i < set.file.size(); ++i) {
        if (set.file[i].key == B(0)) {
            if (!inIndex)
                first = i;
            inIndex = true;
            last = i;
        } else if (inIndex) {
            break;
        }
    }
    if (!inIndex)
        return false;
    const auto& recs = set.file;
    int h = recs[first].hops;
    if (!AnyJump(B(0))) {
        for (size_t j = first; j <= last; ++j)
            if (Matches(recs[j], recs[j].offset)) {
                found = {recs[j].number, recs[j].name};
                return true;
            }
        return Builtins();
    }
    for (int i = 0; i < h; ++i) {
        AdvanceBeforeJump();
        if (!AnyJump(B(0)))
            break;
        const HopResult r = Hop();
        if (r == HopResult::kFound)
            return true;
        if (r == HopResult::kFail)
            return false;
        if (r == HopResult::kStop)
            break;
        AdvanceBeforeJump();
    }
    size_t j = first;
    int e = 0;
    while (true) {
        if (j <= last) {
            if (Matches(recs[j], recs[j].offset)) {
                found = {recs[j].number, recs[j].name};
                return true;
            }
            h = recs[j].hops;
            ++j;
            if (j <= last) {
                e = recs[j].hops;
                if (e <= h)
                    continue;
                e -= h;
            }
        }
        AdvanceBeforeJump();
        if (AnyJump(B(0))) {
            while (e > 0) {
                if (!AnyJump(B(0))) {
                    e = 0;
                    break;
                }
                const HopResult r = Hop();
                if (r == HopResult::kFound)
                    return true;
                if (r == HopResult::kFail)
                    return false;
                if (r == HopResult::kStop)
                    break;
                --e;
            }
        } else {
            size_t k = j;
            for (size_t l = j; l <= last; ++l)
                if (recs[l].hops > recs[k].hops)
                    ++k;
            j = k;
        }
        if (j > last)
            break;
    }
    return Builtins();
}

bool Tracer::Builtins() {
    auto b = [&](size_t k) { return B(k); };
    auto has = [&](size_t k) { return Has(k); };
    auto recordUsable = [&](size_t i) {
        return set.builtin.size() > i && !(set.builtin[i].flags & 0x08);
    };
    auto block = [&](uint16_t address, std::array<uint8_t, 41>& out) {
        if (address < 0x100)
            return false;
        out.fill(0);
        const uint32_t at = address - 0x100u;
        for (size_t i = 0; i < 40 && at + i < file.size(); ++i)
            out[i] = file[at + i];
        return true;
    };
    auto blockMatches = [&](const std::array<uint8_t, 41>& blk, const Signature& s, size_t at) {
        if (at + s.bytes.size() > 40)
            return false;
        for (size_t i = 0; i < s.bytes.size(); ++i)
            if (blk[at + i] != s.bytes[i])
                return false;
        return true;
    };
    // 5000
    if (recordUsable(0)) {
        int pos[3] = {-1, -1, -1};
        const uint8_t ops[3] = {0xB8, 0xB9, 0xBF};
        for (int o = 0; o < 3; ++o)
            for (int i = 0; i < 16 && has(i); ++i)
                if (b(i) == ops[o]) {
                    pos[o] = i;
                    break;
                }
        if (pos[0] >= 0 && pos[1] >= 0 && pos[2] >= 0) {
            uint16_t ax = Wd(pos[0] + 1), cx = Wd(pos[1] + 1), di = Wd(pos[2] + 1);
            std::array<uint8_t, 41> blk{};
            if (block(di, blk)) {
                for (int i = 0; i < 40; ++i) {
                    const uint16_t k = ax ^ cx;
                    blk[i] ^= static_cast<uint8_t>(k);
                    blk[i + 1] ^= static_cast<uint8_t>(k >> 8);
                    ++ax;
                    --cx;
                }
                if (blockMatches(blk, set.builtin[0], 19))
                    return Named(5000);
            }
        }
    }
    // 5001
    if (recordUsable(1)) {
        uint16_t reg[8] = {};
        int m = -1;
        bool wordForm = false;
        for (int j = 0; j < 32 && has(j);) {
            const uint8_t op = b(j);
            if (op >= 0xB8 && op <= 0xBF) {
                reg[op - 0xB8] = Wd(j + 1);
                j += 3;
            } else if (op == 0x30 || op == 0x31) {
                m = b(j + 1);
                wordForm = op == 0x31;
                break;
            } else {
                ++j;
            }
        }
        if (m >= 0) {
            enum { AX, CX, DX, BX, SP, BP, SI, DI };
            const int rm = m & 7;
            int address = -1;
            if (reg[BX] && (rm == 0 || rm == 1 || rm == 7))
                address = BX;
            if (reg[BP] && (rm == 2 || rm == 3 || rm == 6))
                address = BP;
            if (reg[SI] && (rm == 0 || rm == 2 || rm == 4))
                address = SI;
            if (reg[DI] && (rm == 1 || rm == 3 || rm == 5))
                address = DI;
            std::array<uint8_t, 41> blk{};
            if (address >= 0 && block(reg[address], blk)) {
                const int keyReg = wordForm ? (m >> 3) & 7 : (m >> 3) & 3;
                const bool high = (m & 0x20) != 0;
                for (int i = 0; i < 40; ++i) {
                    const uint16_t r = reg[keyReg];
                    if (wordForm) {
                        blk[i] ^= static_cast<uint8_t>(r);
                        blk[i + 1] ^= static_cast<uint8_t>(r >> 8);
                    } else {
                        blk[i] ^= high ? static_cast<uint8_t>(r >> 8) : static_cast<uint8_t>(r);
                    }
                    if (keyReg != CX)
                        --reg[keyReg];
                    --reg[CX];
                }
                if (blockMatches(blk, set.builtin[1], 21))
                    return Named(5001);
            }
        }
    }
    // 5002
    if (recordUsable(2)) {
        const Signature& s = set.builtin[2];
        bool same = true;
        for (size_t k : {0, 1, 4, 5, 8, 10, 11, 14})
            same = same && k < s.bytes.size() && has(k) && b(k) == s.bytes[k];
        if (same)
            return Named(5002);
    }
    // 5003
    if (callNext) {
        int count = 0;
        int j = 0;
        for (; j < 32 && has(j) && b(j) != 0xE2;) {
            if (b(j) == 0x81 && b(j + 1) == 0xEB && b(j + 2) == 0x9F && b(j + 3) == 0x23) {
                ++count;
                j += 4;
            } else if (b(j) == 0xB9 && b(j + 2) == 0x23) {
                ++count;
                j += 3;
            } else {
                if (b(j) == 0x43 && count == 2)
                    ++count;
                ++j;
            }
        }
        if (count == 3 && has(j) && b(j) == 0xE2)
            return Named(5003);
    }
    // 5004
    {
        int x = -1, y = -1;
        for (int j = 0; j < 50 && has(j);) {
            if (b(j) == 0xBB) {
                x = b(j + 1);
                j += 3;
            } else if (b(j) == 0xBE) {
                y = b(j + 1);
                j += 3;
            } else if (b(j) == 0xB9) {
                if (x < 0 || y < 0 || (x & 15) != (y & 15))
                    break;
                if (b(j + 1) == 0x60 && b(j + 2) == 0x09)
                    return Named(5004);
                ++j;
            } else {
                ++j;
            }
        }
    }
    // 5005
    if (has(5) && b(0) == 0x2E && b(1) == 0xFF && b(2) == 0x36 && b(5) == 0xC3)
        return Named(5005);
    // 5008
    if (has(3) && (b(0) & 0xF8) == 0xB8 && (b(3) & 0xF8) == 0xB8) {
        int s = 0;
        if ((b(6) & 0xF0) != 0x90)
            s = 1;
        if ((b(s + 7) & 0xF0) != 0x90)
            ++s;
        if (has(s + 15) && b(s + 8) == 0x2E && b(s + 9) == 0x80 && (b(s + 12) & 0xF0) == 0x40 &&
            (b(s + 13) & 0xF0) == 0x40 && b(s + 14) == 0x75 && (b(s + 15) & 0xF0) == 0xF0)
            return Named(5008);
    }
    // 5009
    if (b(0) == 0x5E) {
        size_t j = 1;
        auto skip = [&] {
            while (has(j) && b(j) == 0x90)
                ++j;
        };
        skip();
        if (has(j + 2) && b(j) == 0x83 && b(j + 1) == 0xC6) {
            j += 3;
            skip();
            if (has(j + 1) && b(j) == 0x8B && b(j + 1) == 0xFE) {
                j += 2;
                skip();
                if (has(j + 2) && b(j) == 0x8A && b(j + 1) == 0x5C && b(j + 2) == 0xFD)
                    return Named(5009);
            }
        }
    }
    // 5013
    {
        const size_t s = b(0) == 0x93 ? 1 : 0;
        static constexpr int kPattern[16] = {0x5D, 0x8B, 0xF5, 0x56, 0xB0, -1,   0xB9, -1,
                                             -1,   -1,   0x2E, 0x30, 0x04, 0x46, 0xE2, 0xF9};
        bool same = has(s + 15);
        for (size_t i = 0; same && i < 16; ++i)
            same = kPattern[i] < 0 || b(s + i) == kPattern[i];
        if (same)
            return Named(5013);
    }
    // 5014
    if (has(11) && b(3) == 0x80 && b(7) == 0x81 && b(11) == 0x72) {
        const std::array<uint8_t, 4> q = {b(0), b(4), b(6), b(8)};
        if (q == std::array<uint8_t, 4>{0xBE, 0x34, 0x46, 0xFE} ||
            q == std::array<uint8_t, 4>{0xBF, 0x35, 0x47, 0xFF} ||
            q == std::array<uint8_t, 4>{0xBB, 0x37, 0x43, 0xFB})
            return Named(5014);
    }
    const uint32_t remainder = file.size() > position ? file.size() - position : 0;
    const bool window = remainder >= 2512 && remainder <= 4048;
    // 5011
    if (window && set.builtin.size() > 3 && !(set.builtin[3].flags & 0x08)) {
        for (size_t o = 0; o < 180; ++o)
            if (Matches(set.builtin[3], o))
                return Named(5011);
    }
    // 5012
    if (window) {
        const uint8_t b0 = b(0);
        if (b0 == 0x50 || b0 == 0xAB || b0 == 0xBB || b0 == 0xBD || b0 == 0xBE || b0 == 0xBF) {
            for (int i = 0; i <= 180 && has(i + 1); ++i) {
                if (b(i) != 0x75 || b(i + 1) < 0x80 || b(i + 1) > 0xF7)
                    continue;
                if (static_cast<int8_t>(static_cast<uint8_t>(b(i + 1) + i + 2)) <= 0)
                    continue;
                std::array<uint8_t, 256> n{};
                for (int k = 0; k < i; ++k)
                    ++n[b(k)];
                const int t = i < 20 ? 1 : i < 55 ? 3 : i < 70 ? 4 : 5;
                auto sum = [&](std::initializer_list<int> v) {
                    uint8_t s = 0;
                    for (int x : v)
                        s = static_cast<uint8_t>(s + n[x]);
                    return s;
                };
                const int s1 = sum({0xCE, 0xCF, 0xB1, 0xD3, 0xC3, 0xF7, 0x2B, 0xC6, 0xC7, 0x2D,
                                    0x50, 0x95, 0x97, 0x87, 0xCB, 0xDD});
                const int s2 = sum({0x81, 0x8B, 0x93, 0xB8});
                const int s3 = sum({0x2B, 0x87, 0x33, 0x8B});
                const int s4 = sum({0xD1, 0xD3, 0xF7, 0x2B, 0x81, 0x2D, 0x33});
                if (s2 >= t && s1 >= 1 && s3 >= 2 && s4 >= 1)
                    return Named(5012);
            }
        }
    }
    return false;
}

}  // namespace

Found ScanFileBytes(const PatternSet& set, std::span<const uint8_t> file) {
    Tracer t{set, file, false, 0, 0, {}, 0, false, 0, {}};
    t.valid = t.Read(0, 1024);
    if (t.valid < 28)
        return {};
    t.exe = (file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M');
    if (t.exe) {
        const uint16_t header = W(file, 8);
        if (t.valid < header + 64)
            return {};
        t.position = ((uint32_t{header} + W(file, 0x16)) * 16 + W(file, 0x14)) & 0xFFFFF;
        t.valid = t.Read(t.position, 1024);
    } else if (file[0] == 0xE8) {
        static constexpr uint8_t kWrapper[19] = {0x80, 0x3E, 0x00, 0x01, 0xE8, 0x75, 0x51,
                                                 0xE8, 0x00, 0x00, 0x5A, 0x81, 0xEA, 0x3E,
                                                 0x00, 0x81, 0xEA, 0x03, 0x01};
        const size_t at = size_t{W(file, 1)} + 3 + 52;
        if (at + 58 <= file.size()) {
            bool same = true;
            for (size_t i = 0; i < 19; ++i)
                same = same && file[at + i] == kWrapper[i];
            if (same) {
                t.buf[0] = file[at + 53];
                t.buf[1] = file[at + 57];
                t.buf[2] = file[at + 58];
            }
        }
    }
    if (!t.Trace())
        return {};
    return t.found;
}

Found ScanBootSector(const PatternSet& set, std::span<const uint8_t, 512> sector) {
    for (const Signature& s : set.boot) {
        if ((s.flags & 0x08) || s.bytes.size() < 2 || s.offset + s.bytes.size() - 1 > 512)
            continue;
        bool same = true;
        for (size_t i = 0; same && i + 1 < s.bytes.size(); ++i)
            same = sector[s.offset + i] == s.bytes[i];
        if (same)
            return {s.number, s.name};
    }
    return {};
}

Found ScanMemory(const PatternSet& set, std::span<const uint8_t> memory, uint32_t start,
                 uint32_t length) {
    auto search = [&](const std::vector<Signature>& table, uint32_t chunk, uint32_t size,
                      bool boot) -> Found {
        if (chunk == 0)
            return {};
        for (const Signature& s : table) {
            if (!(s.flags & 0x07) || (s.flags & 0x08))
                continue;
            for (uint32_t k = 0; 16 * k < size - s.bytes.size(); ++k) {
                const uint32_t at = chunk + s.memoryOffset + 16 * k;
                if (at + s.bytes.size() > chunk + size || at + s.bytes.size() > memory.size())
                    break;
                bool same = true;
                for (size_t i = 0; same && i < s.bytes.size(); ++i)
                    same = memory[at + i] == s.bytes[i];
                if (same)
                    return {s.number, boot ? s.name + "*" : s.name};
            }
        }
        return {};
    };
    uint32_t done = 0, chunk = start;
    while (done < length) {
        uint32_t size = std::min<uint32_t>(2048, length - done);
        if (done > 16) {
            chunk -= 16;
            size += 16;
            done -= 16;
        }
        Found f = search(set.boot, chunk, size, true);
        if (!f.number)
            f = search(set.file, chunk, size, false);
        if (f.number)
            return f;
        done += size;
        chunk += size;
    }
    return {};
}

}  // namespace reference
