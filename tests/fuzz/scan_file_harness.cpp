// Fuzz harness of ScanFile with the shipped pattern set: the input's first byte
// chooses whether the rest is scanned as it stands or first made to pass one of
// the packer checks (PKLITE COM, PKLITE EXE, LZEXE, Z1, Z2), so the fuzzer spends
// its time inside the unpackers and the trace of their images.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/harness.h"

namespace fuzz {
namespace {

void Put(std::vector<uint8_t>& f, size_t at, std::initializer_list<uint8_t> bytes) {
    if (f.size() < at + bytes.size())
        f.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<ptrdiff_t>(at));
}

void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    Put(f, at, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
}

uint16_t Get16(const std::vector<uint8_t>& f, size_t at) {
    return at + 1 < f.size() ? static_cast<uint16_t>(f[at] | f[at + 1] << 8) : 0;
}

void ForceCheck(unsigned mode, std::vector<uint8_t>& f) {
    if (f.size() < 64)
        f.resize(64);
    switch (mode) {
        case 1:  // PKLITE, COM-type
            if ((f[0] == 'M' && f[1] == 'Z') || (f[0] == 'Z' && f[1] == 'M'))
                f[0] = 0xE9;
            Put(f, 46, {'P', 'K', 'L', 'I', 'T', 'E'});
            break;
        case 2: {  // PKLITE, EXE-type: entry = header paragraphs * 16
            Put(f, 0, {'M', 'Z'});
            uint16_t header = Get16(f, 8) % 48;
            Put16(f, 8, header);
            Put16(f, 0x14, 0x0100);
            Put16(f, 0x16, 0xFFF0);
            Put(f, 30, {'P', 'K', 'L', 'I', 'T', 'E'});
            Put(f, header * 16u + 28, {0x19});
            break;
        }
        case 3: {  // LZEXE: the entry's code and the block 18 bytes before it
            Put(f, 0, {'M', 'Z'});
            uint16_t header = Get16(f, 8) % 48;
            Put16(f, 8, header);
            uint16_t ip = static_cast<uint16_t>(18 + Get16(f, 0x14) % 4096);
            Put16(f, 0x14, ip);
            Put16(f, 0x16, 0);
            size_t entry = header * 16u + ip;
            Put(f, entry, {0x06});
            Put(f, entry + 22, {0x31, 0xED, 0xFD, 0xAC, 0x01, 0xC5, 0xAA, 0xE2, 0xFA, 0x8B});
            break;
        }
        case 4:  // Z1-type
            Put(f, 0, {0xEB});
            Put(f, 29, {0xFC, 0xAD, 0x33, 0xC2, 0xAB, 0x8B, 0xD0, 0xE2, 0xF8});
            break;
        case 5:  // Z2-type
            Put(f, 0, {0xBF});
            Put(f, 17, {0xFD, 0xF3, 0xA5, 0xFC, 0x8B, 0xF7, 0xBF, 0x00, 0x01});
            break;
        default:
            break;
    }
}

}  // namespace

int FuzzScanFile(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const auto folder = Scratch("scan");
    static platform::Machine machine = [] {
        auto config = BaseConfig();
        config.drives[18].kind = platform::DriveConfig::Kind::Folder;  // S:
        config.drives[18].path = folder;
        return platform::Machine(config);
    }();
    std::vector<uint8_t> file(data + 1, data + size);
    ForceCheck(data[0] % 6, file);
    WriteHostFile(folder / "F.COM", file);
    RunOn(machine, [] {
        EnsureShippedSet();
        engine::VirusName name;
        name.fill('\xAA');
        uint8_t packer = 0xFF;
        uint16_t number = engine::ScanFile("S:\\F.COM", name, packer);
        if (packer > engine::kZ2)
            Fail("ScanFile reported an unknown packer kind");
        if (std::find(name.begin(), name.end(), '\0') == name.end())
            Fail("ScanFile left the name unterminated");
        if ((number == 0) != (name[0] == '\0'))
            Fail("ScanFile's name and number disagree");
    });
    return 0;
}

}  // namespace fuzz
