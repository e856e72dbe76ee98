// The tests' own cleaner: the generic COM and EXE repair and the dedicated
// routine for virus number 150, on a file held in memory.
#include <algorithm>

#include "reference_set.h"

namespace reference {
namespace {

uint16_t W(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
void PutW(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Block copy: -8 when the source is not all there.
int Copy(std::vector<uint8_t>& f, uint32_t to, uint32_t from, uint32_t count) {
    if (from + count > f.size())
        return -8;
    std::vector<uint8_t> tmp(f.begin() + from, f.begin() + from + count);
    if (f.size() < to + count)
        f.resize(to + count, 0);
    std::copy(tmp.begin(), tmp.end(), f.begin() + to);
    return 0;
}

int64_t Locator(uint8_t number, std::span<const uint8_t> s) {
    auto w = [&](uint32_t at) -> int64_t { return at + 1 < s.size() ? W(s, at) : 0; };
    auto m = [](int64_t v) -> int64_t { return v & 0xFFFF; };
    switch (number) {
        case 0x10:
            return m(w(0x0E) - 0x10) * 16 + w(0x0C);
        case 0x11:
            return w(0x09) * 16;
        case 0x12:
            return w(0x04) * 16;
        case 0x13:
            return m(w(0x1D4) - 0x100);
        case 0x14:
            return w(0x03);
        case 0x15:
            return w(static_cast<uint32_t>(m(w(0x2D6) - 0x100)));
        case 0x16:
            return m(w(0x02) + 4);
        case 0x17:
            return m(w(0x1BD) - 0x100);
        case 0x18:
            return w(0x01) - 0x100;
        case 0x19:
            return w(0x0B) * 16;
        case 0x1A:
            return w(0x03) - 0x100;
        case 0x1B:
            return w(0x0F);
        case 0x1C:
            return w(static_cast<uint32_t>(m(w(0x2B3) - 0x100)));
        case 0x1D:
            return m(w(0x05) - 0x10) * 16 + w(0x0F);
        case 0x1E:
            return m(w(0x02) - 0x10) * 16 + w(0x0C);
        case 0x1F:
            return w(static_cast<uint32_t>(w(0x76)));
        case 0x20:
            return m(w(0x11) * 16 + w(0x0D) - 0x100);
        case 0x21:
            return m(w(0x10) - 0x100) +
                   m(w(static_cast<uint32_t>(m(w(0x01) - w(0x05) - 0x100))) * 16);
        case 0x22:
            return w(static_cast<uint32_t>(m(w(0x03) - 0x100))) - 0x100;
        case 0x23:
            return w(0x02) - 0x100;
        case 0x24:
            return m(w(0x04) + 6);
        case 0x25:
            return m(w(0x0B) * 16) + (w(0x09) - 0x100);
        case 0x26:
            return m(w(static_cast<uint32_t>(m(w(0x0E) - 0x100))) +
                     w(static_cast<uint32_t>(m(w(0x08) - 0x100))) * 16);
        case 0x27:
            return m((w(0x0C) - 0x10) * 16);
        case 0x28:
            return m(w(static_cast<uint32_t>(m(w(0x03) - 0x100))) * 16) + m(w(0x0E) - 0x100);
        default:
            return -1;
    }
}

}  // namespace

int RepairInfectedCopy(const PatternSet& set, std::vector<uint8_t>& f, uint16_t number) {
    if (f.size() < 768)
        return -2;
    const std::vector<uint8_t> start(f.begin(), f.begin() + 768);
    const bool exe = (f[0] == 'M' && f[1] == 'Z') || (f[0] == 'Z' && f[1] == 'M');
    if (!exe) {
        const ComRepair* r = nullptr;
        for (const ComRepair& c : set.com) {
            if (c.number == 0)
                break;
            if (c.number == number) {
                r = &c;
                break;
            }
        }
        if (!r)
            return -1;
        if (r->method == 0 || r->method == 1) {
            int64_t v;
            if (r->method == 0) {
                if (start[0] != 0xE9 && start[0] != 0xE8)
                    return -3;
                v = int64_t{W(start, 1)} + 3;
            } else {
                v = Locator(r->locator, start);
            }
            if (int rc = Copy(f, 0, static_cast<uint32_t>(v - r->entryDistance + r->savedOffset),
                              r->savedCount))
                return rc;
            if (r->entryDistance > v)
                return -4;
            const int64_t t = v - r->entryDistance;
            f.resize(static_cast<size_t>(t < r->savedCount ? t + r->savedCount : t));
            return 0;
        }
        if (r->method == 2) {
            const uint16_t moved = static_cast<uint16_t>(f.size() - r->savedCount);
            if (int rc = Copy(f, 0, r->savedCount, moved))
                return rc;
            if (f.size() < r->savedCount)
                return -4;
            f.resize(f.size() - r->savedCount);
            return 0;
        }
        if (r->method == 3) {
            const int64_t v = Locator(r->locator, start);
            if (int rc = Copy(f, 0, static_cast<uint32_t>(v), r->savedCount))
                return rc;
            f.resize(static_cast<size_t>(v));
            return 0;
        }
        return 0;
    }
    size_t first = set.exe.size();
    for (size_t i = 0; i < set.exe.size() && set.exe[i].number != 0; ++i)
        if (set.exe[i].number == number) {
            first = i;
            break;
        }
    if (first == set.exe.size())
        return -1;
    const ExeRepair& r = set.exe[first];
    const uint32_t e = (uint32_t{W(start, 8)} + W(start, 0x16)) * 16 + W(start, 0x14);
    for (size_t i = first; i < set.exe.size() && (i == first || set.exe[i].number == 0xFFFF); ++i) {
        const ExeRepair& step = set.exe[i];
        const uint32_t s = e - step.entryDistance + step.savedOffset;
        const uint16_t h = step.headerOffset;
        if (s + 4 > f.size())
            return -8;
        switch (step.method) {
            case 0:
                if (int rc = Copy(f, h, s, step.count))
                    return rc;
                break;
            case 1:
                PutW(f, h, static_cast<uint16_t>(W(f, h) - W(f, s)));
                break;
            case 2:
                PutW(f, h, W(f, s));
                PutW(f, h + 2, static_cast<uint16_t>(W(f, s + 2) - 0x10));
                break;
            case 3:
                PutW(f, h, static_cast<uint16_t>(W(f, s) - 0x10));
                break;
            default:
                break;
        }
    }
    const bool sizes = r.headerOffset != 0 || (r.method == 16 && first + 1 < set.exe.size() &&
                                               set.exe[first + 1].headerOffset != 0);
    if (sizes) {
        const uint32_t n =
            r.method == 16 ? static_cast<uint32_t>(f.size()) - r.count : e - r.entryDistance;
        if (n < 0xA0000) {
            PutW(f, 2, static_cast<uint16_t>(n % 512));
            PutW(f, 4, static_cast<uint16_t>((n + 511) / 512));
        }
        if (W(f, 4) > 0x500)
            PutW(f, 4, 1);
    }
    uint32_t n2;
    if (r.method == 16) {
        const uint32_t from = e - r.entryDistance;
        f.erase(f.begin() + from, f.begin() + from + r.count);
        const uint16_t relocations = W(f, 6);
        if (relocations) {
            const uint16_t table = W(f, 0x18);
            auto linear = [&](uint16_t i) {
                return uint32_t{W(f, table + 4u * i + 2)} * 16 + W(f, table + 4u * i);
            };
            uint16_t k = 0;
            while (k < relocations && linear(k) < r.count)
                ++k;
            for (uint16_t i = 0; i < relocations - k; ++i) {
                const uint32_t l = linear(static_cast<uint16_t>(k + i)) - r.count;
                PutW(f, table + 4u * i, static_cast<uint16_t>(l % 16));
                PutW(f, table + 4u * i + 2, static_cast<uint16_t>(l / 16));
            }
            PutW(f, 6, static_cast<uint16_t>(relocations - k));
        }
        n2 = static_cast<uint32_t>(f.size());
    } else {
        n2 = e - r.entryDistance;
        f.resize(n2);
    }
    const uint32_t x = uint32_t{W(f, 0x16)} * 16 + W(f, 0x14);
    return (x < n2 || x >= 0x100000) ? 0 : -4;
}

bool CleanVirus150(std::vector<uint8_t>& f) {
    std::vector<uint8_t> block(512, 0);
    auto read = [&](uint32_t at) {
        std::fill(block.begin(), block.end(), 0);
        for (size_t i = 0; i < 512 && at + i < f.size(); ++i)
            block[i] = f[at + i];
    };
    auto wb = [&](int x) { return static_cast<int16_t>(block[x] | (block[x + 1] << 8)); };
    read(0);
    int16_t c = wb(1), d = 0;
    if (c > 430) {
        d = static_cast<int16_t>(c - 10);
        read(static_cast<uint16_t>(d));
        c = 10;
    }
    const int16_t e = wb(c + 12);
    const int16_t base = static_cast<int16_t>(c + 265 - e);
    int16_t ff = wb(c + 24);
    int16_t n = wb(c + 27);
    if (n > 4096)
        ++ff;
    n = static_cast<int16_t>(n - (343 - ff));
    for (int i = base + 87; i <= base + 90; ++i) {
        const uint16_t g = static_cast<uint16_t>(wb(i) ^ static_cast<int16_t>(i + d + 256) ^ n);
        block[i] = static_cast<uint8_t>(g);
        block[i + 1] = static_cast<uint8_t>(g >> 8);
        n = static_cast<int16_t>(n - 1);
    }
    const uint32_t after = static_cast<uint16_t>(d) + 512u;
    if (after + 3 > f.size())
        return false;
    f[0] = block[base + 88];
    f[1] = block[base + 89];
    f[2] = block[base + 90];
    f.resize(static_cast<uint16_t>(c + d + 2));
    return true;
}

}  // namespace reference
