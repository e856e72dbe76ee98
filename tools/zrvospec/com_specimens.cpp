// COM-type file specimens: the entry stubs that each start normalisation and
// hop sequence of the file scan follows, leading to a harmless body that
// holds the specimen's signature; for the repairable ones, the host bytes that
// the stub overwrote lie where the repair record looks for them.
#include <algorithm>
#include <array>

#include "tools/zrvospec/builders.h"
#include "tools/zrvospec/layout.h"

namespace tools::specimens::detail {
namespace {

// A COM program runs at offset 0x100 of its segment and must leave room for
// its stack below 64 KB.
constexpr size_t kComLimit = 0xFF00;
constexpr size_t kMinHost = 16;

bool CheckHost(std::span<const uint8_t> host, size_t grows, std::string* error) {
    if (host.size() < kMinHost) {
        if (error)
            *error = "the host must hold at least 16 bytes";
        return false;
    }
    if (host.size() + grows > kComLimit) {
        if (error)
            *error = "the host is too large for a COM specimen";
        return false;
    }
    return true;
}

uint16_t Addr(size_t fileOffset) {
    return static_cast<uint16_t>(fileOffset + 0x100);
}

Bytes Copy(std::span<const uint8_t> host) {
    return Bytes(host.begin(), host.end());
}

// Stubs whose second byte is the low byte of an address must not make that
// byte look like a jump opcode to the tracer: pad the host by two bytes then.
Bytes HostForAddressStub(std::span<const uint8_t> host) {
    Bytes file = Copy(host);
    const uint8_t low = static_cast<uint8_t>(Addr(file.size()));
    if (low == 0xE8 || low == 0xE9)
        file.resize(file.size() + 2, 0);
    return file;
}

// Appends EntryCode at the end of `file` and the host's first `saved` bytes after it.
void AppendBody(Bytes& file, std::string_view name, std::span<const uint8_t> host, size_t saved) {
    const size_t at = file.size();
    Append(file, EntryCode(name, Addr(at)));
    Append(file, host.first(saved));
}

}  // namespace

std::vector<uint8_t> ComJump(std::string_view name, std::span<const uint8_t> host,
                             std::string* error) {
    if (!CheckHost(host, 64, error))
        return {};
    Bytes file = Copy(host);
    AppendBody(file, name, host, 3);
    file[0] = 0xE9;
    PutWord(file, 1, static_cast<uint16_t>(host.size() - 3));
    return file;
}

std::vector<uint8_t> ComNoHop(std::string_view name, std::span<const uint8_t> host,
                              std::string* error) {
    if (!CheckHost(host, 0x100, error))
        return {};
    Bytes file = {0xE9, 0x20, 0x00};
    PadTo(file, 0x23);
    Append(file, EntryCode(name, Addr(0x23)));
    Append(file, host);
    return file;
}

std::vector<uint8_t> ComTwoHop(std::string_view name, std::span<const uint8_t> host,
                               std::string* error) {
    if (!CheckHost(host, 96, error))
        return {};
    Bytes file = Copy(host);
    const size_t second = file.size();
    Append(file, std::array<uint8_t, 3>{0xE9, 0x10, 0x00});
    PadTo(file, second + 3 + 0x10);
    Append(file, EntryCode(name, Addr(file.size())));
    file[0] = 0xE9;
    PutWord(file, 1, static_cast<uint16_t>(second - 3));
    return file;
}

std::vector<uint8_t> ComShort(std::string_view name, std::span<const uint8_t> host,
                              std::string* error) {
    if (!CheckHost(host, 96, error))
        return {};
    // jmp short +1 / (ret, never reached) / jmp short +0 / body
    Bytes file = {0xEB, 0x01, 0xC3, 0xEB, 0x00};
    Append(file, EntryCode(name, Addr(file.size())));
    Append(file, host);
    return file;
}

namespace {

// B4 E9 EB xx: the processor runs "mov ah,0E9h" and a short jump to a runnable
// copy of the entry code just behind the stub, while the tracer reads a near
// jump at offset 1 that leads to `body`, which therefore never runs. Used for
// the stub rule itself and for the built-in detection specimens, whose bodies
// are plain data.
Bytes NeverRunStub(std::string_view name, std::span<const uint8_t> host,
                   Bytes (*makeBody)(std::string_view, size_t), std::string* error) {
    const size_t runnable = EntryCodeLength(name);
    for (size_t xx = 0; xx < 0x80; ++xx) {
        const size_t target = 4 + 0xEB + xx * 256;
        const size_t stubEnd = 4 + xx + runnable;
        if (target < host.size() || target < stubEnd)
            continue;
        Bytes body = makeBody(name, target);
        if (!CheckHost(host, target - host.size() + body.size(), error))
            return {};
        Bytes file = Copy(host);
        PadTo(file, stubEnd);
        const uint8_t stub[] = {0xB4, 0xE9, 0xEB, static_cast<uint8_t>(xx)};
        std::copy(std::begin(stub), std::end(stub), file.begin());
        std::fill(file.begin() + 4, file.begin() + 4 + static_cast<ptrdiff_t>(xx), 0);
        const Bytes code = EntryCode(name, Addr(4 + xx));
        std::copy(code.begin(), code.end(), file.begin() + 4 + static_cast<ptrdiff_t>(xx));
        PadTo(file, target);
        Append(file, body);
        return file;
    }
    if (error)
        *error = "the host is too large for this specimen";
    return {};
}

}  // namespace

std::vector<uint8_t> RuleA(std::string_view name, std::span<const uint8_t> host,
                           std::string* error) {
    return NeverRunStub(
        name, host, [](std::string_view n, size_t at) { return EntryCode(n, Addr(at)); }, error);
}

std::vector<uint8_t> RuleB(std::string_view name, std::span<const uint8_t> host,
                           std::string* error) {
    if (!CheckHost(host, 64, error))
        return {};
    Bytes file = Copy(host);
    const uint16_t v = Addr(file.size());
    // A nop in front of the body: the tracer may land on the address itself or
    // one byte further in a packed image, and skips the nop as padding.
    file.push_back(0x90);
    AppendBody(file, name, host, 0);
    // push cs / mov ax,V / push ax / retf
    const uint8_t stub[] = {0x0E, 0xB8, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            0x50, 0xCB};
    std::copy(std::begin(stub), std::end(stub), file.begin());
    return file;
}

std::vector<uint8_t> RuleC(std::string_view name, std::span<const uint8_t> host,
                           std::string* error) {
    if (!CheckHost(host, 96, error))
        return {};
    Bytes file = Copy(host);
    PadTo(file, Align16(file.size()));
    const uint16_t segment = static_cast<uint16_t>(file.size() / 16);
    Append(file, host.first(12));  // the host bytes the stub overwrote
    PadTo(file, file.size() + 4);
    // The body runs in the segment `segment` paragraphs further on, at offset 0x110.
    Append(file, EntryCode(name, 0x110));
    // push cs / mov ax,cs / add ax,S / push ax / mov ax,0110h / push ax / retf
    const uint8_t stub[] = {0x0E,
                            0x8C,
                            0xC8,
                            0x05,
                            static_cast<uint8_t>(segment),
                            static_cast<uint8_t>(segment >> 8),
                            0x50,
                            0xB8,
                            0x10,
                            0x01,
                            0x50,
                            0xCB};
    std::copy(std::begin(stub), std::end(stub), file.begin());
    return file;
}

namespace {

// mov ax,V followed by `tail` (push ax / ret, or jmp ax).
Bytes MovStub(std::string_view name, std::span<const uint8_t> host, uint8_t tail0, uint8_t tail1,
              std::string* error) {
    if (!CheckHost(host, 64, error))
        return {};
    Bytes file = HostForAddressStub(host);
    const uint16_t v = Addr(file.size());
    AppendBody(file, name, host, 5);
    const uint8_t stub[] = {0xB8, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), tail0,
                            tail1};
    std::copy(std::begin(stub), std::end(stub), file.begin());
    return file;
}

}  // namespace

std::vector<uint8_t> RuleD(std::string_view name, std::span<const uint8_t> host,
                           std::string* error) {
    return MovStub(name, host, 0x50, 0xC3, error);  // push ax / ret
}

std::vector<uint8_t> RuleE(std::string_view name, std::span<const uint8_t> host,
                           std::string* error) {
    return MovStub(name, host, 0xFF, 0xE0, error);  // jmp ax
}

std::vector<uint8_t> RuleF(std::string_view name, std::span<const uint8_t> host,
                           std::string* error) {
    if (!CheckHost(host, 64, error))
        return {};
    Bytes file = Copy(host);
    const size_t body = file.size();
    AppendBody(file, name, host, 6);
    // mov ax,0 / jmp near body
    const uint8_t stub[] = {0xB8, 0x00, 0x00, 0xE9};
    std::copy(std::begin(stub), std::end(stub), file.begin());
    PutWord(file, 4, static_cast<uint16_t>(body - 6));
    return file;
}

std::vector<uint8_t> RuleG(std::string_view name, std::span<const uint8_t> host,
                           std::string* error) {
    if (!CheckHost(host, 64, error))
        return {};
    Bytes file = Copy(host);
    const size_t appended = file.size();
    Append(file, host.first(5));  // the host bytes, just before the entry
    Append(file, EntryCode(name, Addr(file.size())));
    // push cs / pop es / call near entry
    const uint8_t stub[] = {0x0E, 0x07, 0xE8};
    std::copy(std::begin(stub), std::end(stub), file.begin());
    PutWord(file, 3, static_cast<uint16_t>(appended));
    return file;
}

std::vector<uint8_t> RuleH(std::string_view name, std::span<const uint8_t> host,
                           std::string* error) {
    if (!CheckHost(host, 64, error))
        return {};
    Bytes file = Copy(host);
    const size_t body = file.size();
    AppendBody(file, name, host, 0);
    // push ax / xor ax,ax / call near body
    const uint8_t stub[] = {0x50, 0x31, 0xC0, 0xE8};
    std::copy(std::begin(stub), std::end(stub), file.begin());
    PutWord(file, 4, static_cast<uint16_t>(body - 6));
    return file;
}

std::vector<uint8_t> RuleI(std::string_view name, std::span<const uint8_t> host,
                           std::string* error) {
    if (!CheckHost(host, 96, error))
        return {};
    // jnc +0: the body follows whichever way the flag stands.
    Bytes file = {0x73, 0x00};
    Append(file, EntryCode(name, Addr(file.size())));
    Append(file, host);
    return file;
}

std::vector<uint8_t> RuleJ(std::string_view name, std::span<const uint8_t> host,
                           std::string* error) {
    if (!CheckHost(host, 64, error))
        return {};
    Bytes file = Copy(host);
    const uint16_t v = Addr(file.size());
    AppendBody(file, name, host, 0);
    // mov bx,cs:[010Ch] / mov si,cs:[010Ch] / jmp bx / dw body
    const uint8_t stub[] = {0x2E,
                            0x8B,
                            0x1E,
                            0x0C,
                            0x01,
                            0x2E,
                            0x8B,
                            0x36,
                            0x0C,
                            0x01,
                            0xFF,
                            0xE3,
                            static_cast<uint8_t>(v),
                            static_cast<uint8_t>(v >> 8)};
    std::copy(std::begin(stub), std::end(stub), file.begin());
    return file;
}

std::vector<uint8_t> Wrapped(std::string_view name, std::span<const uint8_t> host,
                             std::string* error) {
    if (!CheckHost(host, 256, error))
        return {};
    static constexpr uint8_t kWrapper[19] = {0x80, 0x3E, 0x00, 0x01, 0xE8, 0x75, 0x51,
                                             0xE8, 0x00, 0x00, 0x5A, 0x81, 0xEA, 0x3E,
                                             0x00, 0x81, 0xEA, 0x03, 0x01};
    Bytes file = Copy(host);
    const size_t call = file.size();
    // The call lands on a short jump over the wrapper block to the body, so the
    // wrapper's own code never runs.
    Append(file, std::array<uint8_t, 2>{0xEB, 52 + 64 - 2});
    PadTo(file, call + 52);
    const size_t block = file.size();
    Append(file, kWrapper);
    PadTo(file, block + 64);
    const size_t body = file.size();
    Append(file, EntryCode(name, Addr(body)));
    // The program's own first three bytes, as the wrapper keeps them: a jump to the body.
    file[block + 53] = 0xE9;
    file[block + 57] = static_cast<uint8_t>(body - 3);
    file[block + 58] = static_cast<uint8_t>((body - 3) >> 8);
    file[0] = 0xE8;
    PutWord(file, 1, static_cast<uint16_t>(call - 3));
    return file;
}

std::vector<uint8_t> Encoded150(std::string_view name, std::span<const uint8_t> host,
                                std::string* error) {
    if (!CheckHost(host, 1024, error))
        return {};
    Bytes file = Copy(host);
    const size_t n = file.size();
    const uint16_t c = static_cast<uint16_t>(n - 2);  // the jump leads to n + 1
    // Body: one data byte, the entry (a short jump over the data block), the
    // data block with the values the dedicated routine reads, then the code.
    Bytes body(33, 0);
    body[0] = 0xC3;
    body[1] = 0xEB;
    body[2] = 0x1E;
    constexpr uint16_t kRegion = kEncoded150Region;
    const uint16_t e = static_cast<uint16_t>(350 - kRegion);
    PutWord(body, 10, e);
    constexpr uint16_t kF = 0x0100;
    constexpr uint16_t kN0 = 0x0200;
    PutWord(body, 22, kF);
    PutWord(body, 25, kN0);
    // Encode the three host bytes so that the routine's chained decoding of
    // the four words at base + 87 .. base + 90 gives them back.
    const uint16_t d = c > 430 ? static_cast<uint16_t>(c - 10) : 0;
    const uint16_t cb = c > 430 ? 10 : c;
    const uint16_t base = static_cast<uint16_t>(cb + 265 - e);
    uint16_t key = static_cast<uint16_t>(kN0 - (343 - kF));
    std::array<uint16_t, 4> k{};
    for (int s = 0; s < 4; ++s) {
        const uint16_t i = static_cast<uint16_t>(base + 87 + s);
        k[s] = static_cast<uint16_t>((i + d + 256) ^ key);
        key = static_cast<uint16_t>(key - 1);
    }
    for (int s = 1; s <= 3; ++s)
        body[kRegion + s] = static_cast<uint8_t>(host[s - 1] ^ (k[s] & 0xFF) ^ (k[s - 1] >> 8));
    Append(body, EntryCode(name, Addr(n + 33)));
    Append(file, body);
    // The routine reads 512 bytes from d and then three more bytes behind them.
    PadTo(file, static_cast<size_t>(d) + 512 + 3);
    file[0] = 0xE9;
    PutWord(file, 1, c);
    return file;
}

std::vector<uint8_t> CallNext5003(std::string_view name, std::span<const uint8_t> host,
                                  std::string* error) {
    if (!CheckHost(host, 96, error))
        return {};
    // call next / sub bx,239Fh / mov cx,2300h / inc bx / loop $ / body
    Bytes file = {0xE8, 0x00, 0x00, 0x81, 0xEB, 0x9F, 0x23, 0xB9, 0x00, 0x23, 0x43, 0xE2, 0xFE};
    Append(file, EntryCode(name, Addr(file.size())));
    Append(file, host);
    return file;
}

namespace {

// Encodes a 40-byte block so that a chained decoding which XORs the word at
// each byte i in turn with keys[i] gives `plain` back.
Bytes EncodeBlock(std::string_view plain, const std::array<uint16_t, 40>& keys) {
    Bytes block(40);
    for (size_t j = 0; j < 40; ++j) {
        uint8_t v = static_cast<uint8_t>(plain[j]) ^ static_cast<uint8_t>(keys[j]);
        if (j > 0)
            v ^= static_cast<uint8_t>(keys[j - 1] >> 8);
        block[j] = v;
    }
    return block;
}

constexpr std::string_view kBlock5000 = "SPECIMEN-5000-BLOCK:xor-decoded-text-ok!";
constexpr std::string_view kBlock5001 = "SPECIMEN-5001-BLOCK::register-decoded-ok";
constexpr std::string_view kMark5011 = "SPEC-5011-MARK!";
constexpr size_t kWindowBody = 3000;  // inside the 2,512 to 4,048 byte window

Bytes Body5000(size_t at) {
    const uint16_t ax = 0x1357, cx = 0x2468;
    const uint16_t di = Addr(at + 48);
    Bytes b = {0xB8, static_cast<uint8_t>(ax), static_cast<uint8_t>(ax >> 8),
               0xB9, static_cast<uint8_t>(cx), static_cast<uint8_t>(cx >> 8),
               0xBF, static_cast<uint8_t>(di), static_cast<uint8_t>(di >> 8)};
    PadTo(b, 48);
    std::array<uint16_t, 40> keys{};
    for (uint16_t i = 0; i < 40; ++i)
        keys[i] = static_cast<uint16_t>((ax + i) ^ (cx - i));
    Append(b, EncodeBlock(kBlock5000, keys));
    return b;
}

Bytes Body5001(size_t at) {
    size_t blockAt = 48;
    if (const uint8_t low = static_cast<uint8_t>(Addr(at + blockAt)); low == 0xE8 || low == 0xE9)
        blockAt = 64;
    const uint16_t di = Addr(at + blockAt);
    const uint16_t key = 0x0077;  // stays below 0x100 while it counts down
    // mov di,block / mov ax,key / xor [di],ax
    Bytes b = {0xBF,
               static_cast<uint8_t>(di),
               static_cast<uint8_t>(di >> 8),
               0xB8,
               static_cast<uint8_t>(key),
               0x00,
               0x31,
               0x05};
    PadTo(b, blockAt);
    std::array<uint16_t, 40> keys{};
    for (uint16_t i = 0; i < 40; ++i)
        keys[i] = static_cast<uint16_t>(key - i);
    Append(b, EncodeBlock(kBlock5001, keys));
    return b;
}

// Bytes at the start of a zero-filled body of `size` bytes.
Bytes Fixed(std::initializer_list<uint8_t> bytes, size_t size = 64) {
    Bytes b(std::max(size, bytes.size()), 0);
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return b;
}

Bytes BuiltinBody(std::string_view name, size_t at) {
    if (name == "Spec.Det5000")
        return Body5000(at);
    if (name == "Spec.Det5001")
        return Body5001(at);
    if (name == "Spec.Det5002")
        return Fixed({0xFA, 0x2E, 0x87, 0x06, 0x5A, 0x52, 0x56, 0x4F, 0x53, 0x50, 0x45, 0x43, 0x46,
                      0x47, 0xCD});
    if (name == "Spec.Det5004")
        return Fixed({0xBB, 0x05, 0x01, 0xBE, 0x15, 0x01, 0xB9, 0x60, 0x09});
    if (name == "Spec.Det5005")
        return Fixed({0x2E, 0xFF, 0x36, 0x12, 0x34, 0xC3});
    if (name == "Spec.Det5008")
        return Fixed({0xBE, 0x00, 0x02, 0xB9, 0x10, 0x00, 0x90, 0x90, 0x2E, 0x80, 0x34, 0x55, 0x46,
                      0x49, 0x75, 0xF7});
    if (name == "Spec.Det5009")
        return Fixed({0x5E, 0x90, 0x90, 0x83, 0xC6, 0x05, 0x90, 0x8B, 0xFE, 0x8A, 0x5C, 0xFD});
    if (name == "Spec.Det5011") {
        Bytes b = Fixed({0xFA, 0xFC}, kWindowBody);
        std::copy(kMark5011.begin(), kMark5011.end(), b.begin() + 100);
        return b;
    }
    if (name == "Spec.Det5012")
        return Fixed({0x50, 0x8B, 0x07, 0x33, 0xC3, 0xD1, 0xC8, 0x89, 0x07, 0x43, 0x43, 0x75, 0xF4},
                     kWindowBody);
    if (name == "Spec.Det5013")
        return Fixed({0x93, 0x5D, 0x8B, 0xF5, 0x56, 0xB0, 0x11, 0xB9, 0x22, 0x33, 0x44, 0x2E, 0x30,
                      0x04, 0x46, 0xE2, 0xF9});
    if (name == "Spec.Det5014")
        return Fixed(
            {0xBE, 0x00, 0x02, 0x80, 0x34, 0xA5, 0x46, 0x81, 0xFE, 0x00, 0x04, 0x72, 0xF6});
    return Fixed({});
}

}  // namespace

std::vector<uint8_t> Builtin(std::string_view name, std::span<const uint8_t> host,
                             std::string* error) {
    return NeverRunStub(name, host, BuiltinBody, error);
}

}  // namespace tools::specimens::detail
