// COM-type specimens for the locator routines: the body sits at the start of
// the file, over the host's first bytes, which it keeps at the host's end; the
// place where it keeps them is written into the body in the form that the
// record's locator reads back. A short jump over those values leads to the
// harmless entry code.
#include <string>

#include "tools/zrvospec/builders.h"
#include "tools/zrvospec/layout.h"

namespace tools::specimens::detail {
namespace {

constexpr size_t kComLimit = 0xFF00;
constexpr size_t kEntryAt = 0x20;            // the entry code, just behind the jump
constexpr size_t kIndirectAt = 0x64;         // where an indirect locator finds its word
constexpr size_t kBodySize = 0x80;           // the body, unless a locator reads further
constexpr uint16_t kMethod1Distance = 0x20;  // entry distance of the method-1 records

struct LocatorLayout {
    uint8_t locator;
    size_t bodySize;
    bool aligned;    // the locator gives only multiples of 16
    bool methodOne;  // method 1 (V = host end + 20h) rather than method 3 (V = host end)
};

// clang-format off
constexpr LocatorLayout kLayouts[] = {
    {0x10, kBodySize, false, true},  {0x11, kBodySize, true, false},
    {0x13, 0x1D6, false, false},     {0x15, 0x2D8, false, true},
    {0x16, kBodySize, false, true},  {0x17, 0x1BF, false, false},
    {0x19, kBodySize, true, false},  {0x1A, kBodySize, false, true},
    {0x1B, kBodySize, false, false}, {0x1C, 0x2B5, false, true},
    {0x1D, kBodySize, false, false}, {0x1E, kBodySize, false, true},
    {0x1F, kBodySize, false, false}, {0x20, kBodySize, false, true},
    {0x21, kBodySize, false, false}, {0x22, kBodySize, false, true},
    {0x23, kBodySize, false, false}, {0x25, kBodySize, false, true},
    {0x26, kBodySize, false, false}, {0x27, kBodySize, true, true},
    {0x28, kBodySize, false, false},
};
// clang-format on

const LocatorLayout* FindLayout(std::string_view name) {
    constexpr std::string_view kPrefix = "Spec.Loc";
    if (name.size() != kPrefix.size() + 2 || name.substr(0, kPrefix.size()) != kPrefix)
        return nullptr;
    const unsigned number = std::stoul(std::string(name.substr(kPrefix.size())), nullptr, 16);
    for (const LocatorLayout& l : kLayouts)
        if (l.locator == number)
            return &l;
    return nullptr;
}

// Writes the words from which locator `l` computes v.
void Plant(Bytes& b, uint8_t l, uint32_t v) {
    const auto w = [&](size_t at, uint32_t value) { PutWord(b, at, static_cast<uint16_t>(value)); };
    const uint32_t q = kIndirectAt;
    switch (l) {
        case 0x10:
            w(0x0E, 0x10 + v / 16);
            w(0x0C, v % 16);
            break;
        case 0x11:
            w(0x09, v / 16);
            break;
        case 0x13:
            w(0x1D4, v + 0x100);
            break;
        case 0x15:
            w(0x2D6, q + 0x100);
            w(q, v);
            break;
        case 0x16:
            w(0x02, v - 4);
            break;
        case 0x17:
            w(0x1BD, v + 0x100);
            break;
        case 0x19:
            w(0x0B, v / 16);
            break;
        case 0x1A:
            w(0x03, v + 0x100);
            break;
        case 0x1B:
            w(0x0F, v);
            break;
        case 0x1C:
            w(0x2B3, q + 0x100);
            w(q, v);
            break;
        case 0x1D:
            w(0x05, 0x10 + v / 16);
            w(0x0F, v % 16);
            break;
        case 0x1E:
            w(0x02, 0x10 + v / 16);
            w(0x0C, v % 16);
            break;
        case 0x1F:
            w(0x76, q);
            w(q, v);
            break;
        case 0x20:
            w(0x11, v / 16);
            w(0x0D, v % 16 + 0x100);
            break;
        case 0x21:  // the word at 1 is the jump's and a zero: the word at 5 points at q
            w(0x05, GetWord(b, 0x01) - 0x100 - q);
            w(q, v / 16);
            w(0x10, v % 16 + 0x100);
            break;
        case 0x22:
            w(0x03, q + 0x100);
            w(q, v + 0x100);
            break;
        case 0x23:
            w(0x02, v + 0x100);
            break;
        case 0x25:
            w(0x0B, v / 16);
            w(0x09, v % 16 + 0x100);
            break;
        case 0x26:
            w(0x0E, q + 0x100);
            w(0x08, q + 2 + 0x100);
            w(q, v % 16);
            w(q + 2, v / 16);
            break;
        case 0x27:
            w(0x0C, v / 16 + 0x10);
            break;
        case 0x28:
            w(0x03, q + 0x100);
            w(q, v / 16);
            w(0x0E, v % 16 + 0x100);
            break;
        default:
            break;
    }
}

}  // namespace

size_t LocatorHostMinimum(std::string_view name) {
    const LocatorLayout* l = FindLayout(name);
    return l ? l->bodySize : 0;
}

bool LocatorAligns(std::string_view name) {
    const LocatorLayout* l = FindLayout(name);
    return l && l->aligned;
}

std::vector<uint8_t> LocatorFront(std::string_view name, std::span<const uint8_t> host,
                                  std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return Bytes{};
    };
    const LocatorLayout* l = FindLayout(name);
    if (!l)
        return fail("no locator layout for " + std::string(name));
    Bytes padded(host.begin(), host.end());
    if (l->aligned)
        PadTo(padded, Align16(padded.size()));
    const size_t n = padded.size();
    if (n < l->bodySize)
        return fail(std::string(name) + " needs a host of at least " + std::to_string(l->bodySize) +
                    " bytes");
    if (n + l->bodySize > kComLimit)
        return fail("the host is too large for a COM specimen");
    Bytes body(l->bodySize, 0);
    body[0] = 0xEB;  // jmp short to the entry code
    body[1] = static_cast<uint8_t>(kEntryAt - 2);
    const Bytes code = EntryCode(name, static_cast<uint16_t>(kEntryAt + 0x100));
    std::copy(code.begin(), code.end(), body.begin() + kEntryAt);
    Plant(body, l->locator, static_cast<uint32_t>(n + (l->methodOne ? kMethod1Distance : 0)));
    // The host's first bytes go to its end; the body takes their place.
    Bytes file = body;
    file.insert(file.end(), padded.begin() + static_cast<ptrdiff_t>(l->bodySize), padded.end());
    file.insert(file.end(), padded.begin(), padded.begin() + static_cast<ptrdiff_t>(l->bodySize));
    return file;
}

}  // namespace tools::specimens::detail
