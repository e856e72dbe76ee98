// CleanVirus150: one 512-byte stretch of the file around the virus's data is
// read, the host bytes are decoded in it, then written back at the start of the
// file, which is cut behind the virus's jump target.
#include "zrvo/removal/clean_virus150.h"

#include <array>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/heap.h"

namespace zrvo::removal {

using namespace platform;

namespace {

constexpr size_t kBlock = 512;

bool ReadAt(dos::Handle handle, uint32_t at, std::span<uint8_t> into, uint16_t& got) {
    uint32_t reached = 0;
    got = 0;
    return !Failed(dos::Seek(handle, static_cast<int32_t>(at), dos::kSeekSet, reached)) &&
           reached == at && !Failed(dos::Read(handle, into, got));
}

// The decoding, on the block. Every place it reads or writes must lie in the
// block; a file whose values point elsewhere is not the layout this routine
// knows, and is left alone (false).
bool DecodeHostBytes(std::span<uint8_t> block, int16_t c, int16_t d, std::array<uint8_t, 3>& host) {
    auto inside = [&](int x) { return x >= 0 && x + 1 < static_cast<int>(block.size()); };
    auto wb = [&](int x) { return static_cast<int16_t>(block[x] | (block[x + 1] << 8)); };
    if (!inside(c + 12) || !inside(c + 24) || !inside(c + 27))
        return false;
    const int16_t e = wb(c + 12);
    const auto base = static_cast<int16_t>(c + 265 - e);
    auto f = wb(c + 24);
    auto n = wb(c + 27);
    if (!inside(base + 87) || !inside(base + 90))
        return false;
    if (n > 4096)
        f = static_cast<int16_t>(f + 1);
    n = static_cast<int16_t>(n - (343 - f));
    for (int i = base + 87; i <= base + 90; ++i) {
        const auto g = static_cast<uint16_t>(wb(i) ^ static_cast<int16_t>(i + d + 256) ^ n);
        block[i] = static_cast<uint8_t>(g);
        block[i + 1] = static_cast<uint8_t>(g >> 8);
        n = static_cast<int16_t>(n - 1);
    }
    host = {block[base + 88], block[base + 89], block[base + 90]};
    return true;
}

}  // namespace

bool CleanVirus150(std::string_view path) {
    const std::string name(path);
    dos::Handle handle = 0;
    if (Failed(dos::Open(path, dos::kOpenReadWrite, handle))) {
        console::ConsolePrintf("fiie %s open error !!\a\n", name.c_str());
        return false;
    }
    bool repaired = false;
    heap::Block block = heap::Allocate(kBlock);
    uint16_t got = 0;
    std::array<uint8_t, 3> original{}, host{}, probe{};
    DosStamp stamp;
    if (block && ReadAt(handle, 0, block.span(), got) && got >= 3) {
        original = {block.data()[0], block.data()[1], block.data()[2]};
        auto c = static_cast<int16_t>(block.data()[1] | (block.data()[2] << 8));
        int16_t d = 0;
        bool read = true;
        if (c > 430) {
            d = static_cast<int16_t>(c - 10);
            std::fill(block.data(), block.data() + kBlock, uint8_t{0});
            read = ReadAt(handle, static_cast<uint16_t>(d), block.span(), got);
            c = 10;
        }
        if (read && DecodeHostBytes(block.span(), c, d, host)) {
            // The virus's own check: three more bytes must follow the stretch read.
            uint16_t more = 0;
            if (Failed(dos::Read(handle, probe, more)) || more != probe.size() ||
                Failed(dos::GetFileStamp(handle, stamp))) {
                console::ConsolePrintf("read file error!");
            } else if (Failed(dos::SetFileStamp(handle, stamp))) {
                // The date is given back before anything is written (DOS keeps it
                // for the close), so a repaired file never ends up newly dated.
            } else {
                uint32_t reached = 0;
                uint16_t put = 0;
                const auto length = static_cast<uint16_t>(c + d + 2);
                if (!Failed(dos::Seek(handle, 0, dos::kSeekSet, reached)) &&
                    !Failed(dos::Write(handle, host, put)) && put == host.size() &&
                    !Failed(dos::SetLength(handle, length))) {
                    repaired = true;
                } else {
                    // Changed in place and not finished: the first three bytes go
                    // back, so that the file is the infected one again, untouched.
                    static_cast<void>(dos::Seek(handle, 0, dos::kSeekSet, reached));
                    static_cast<void>(dos::Write(handle, original, put));
                }
            }
        } else if (!read) {
            console::ConsolePrintf("read file error!");
        }
    } else {
        console::ConsolePrintf("read file error!");
    }
    static_cast<void>(dos::Close(handle));
    return repaired;
}

}  // namespace zrvo::removal
