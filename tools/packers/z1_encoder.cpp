// Z1-type files: a run-length stream behind 83 bytes of decoded data, the
// whole data hidden by the chained XOR, after the 38-byte entry code the check
// recognises.
#include <algorithm>

#include "tools/packers/encoders.h"
#include "tools/packers/exe_program.h"

namespace tools::packers {
namespace {

constexpr size_t kDataOffset = 38;
constexpr size_t kRunInputStart = 83;
constexpr size_t kImageBase = 51;  // the image is the word at offset 10 plus this
constexpr uint8_t kRunMark = 0xD5;
constexpr uint16_t kKey = 0x5A3C;

// The run-length stream and what it costs the decoder's count: 1 a literal, 3 a run.
struct RunStream {
    std::vector<uint8_t> bytes;
    size_t cost = 0;
};

RunStream EncodeRuns(std::span<const uint8_t> program) {
    RunStream runs;
    for (size_t i = 0; i < program.size();) {
        uint8_t value = program[i];
        size_t n = 1;
        while (n < 256 && i + n < program.size() && program[i + n] == value)
            ++n;
        if (n >= 4 || value == kRunMark) {
            runs.bytes.insert(runs.bytes.end(), {kRunMark, value, static_cast<uint8_t>(n - 1)});
            runs.cost += 3;
            i += n;
        } else {
            runs.bytes.push_back(value);
            runs.cost += 1;
            i += 1;
        }
    }
    return runs;
}

}  // namespace

std::vector<uint8_t> PackZ1(std::span<const uint8_t> comProgram) {
    if (comProgram.size() > kZ1ImageLimit)
        return {};
    RunStream runs = EncodeRuns(comProgram);
    // The decoder runs while its count, the word at offset 6 plus one, is above 2.
    if (runs.cost + 1 > 0xFFFF)
        return {};
    std::vector<uint8_t> data(kRunInputStart, 0);
    data.insert(data.end(), runs.bytes.begin(), runs.bytes.end());
    if (data.size() % 2 != 0)
        data.push_back(0);
    if (data.size() / 2 > 0xFFFF)
        return {};
    uint16_t key = kKey;
    for (size_t i = 0; i < data.size(); i += 2) {
        uint16_t plain = Get16(data, i);
        Put16(data, i, static_cast<uint16_t>(plain ^ key));
        key = plain;
    }

    std::vector<uint8_t> file(kDataOffset, 0);
    file[0] = 0xEB;  // jmp short to the exit at 12
    file[1] = 12 - 2;
    Put16(file, 2, kKey);
    Put16(file, 6, static_cast<uint16_t>(runs.cost + 1));
    Put16(file, 8, static_cast<uint16_t>(data.size() / 2));
    Put16(file, 10, static_cast<uint16_t>(std::max(comProgram.size(), kImageBase) - kImageBase));
    const uint8_t exitCode[] = {0xB8, 0x00, 0x4C, 0xCD, 0x21};
    std::copy(std::begin(exitCode), std::end(exitCode), file.begin() + 12);
    const uint8_t mark[] = {0xFC, 0xAD, 0x33, 0xC2, 0xAB, 0x8B, 0xD0, 0xE2, 0xF8};
    std::copy(std::begin(mark), std::end(mark), file.begin() + 29);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

}  // namespace tools::packers
