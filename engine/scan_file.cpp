// ScanFile: open one program file read-only, find where it starts executing,
// hand packed files to their unpacker and plain ones to TraceAndMatch.
// Every failure counts as nothing found.
#include "engine/scan_file.h"

#include <algorithm>
#include <array>

#include "engine/packers/packers.h"
#include "engine/pattern_tables.h"
#include "engine/trace_bytes.h"
#include "platform/little_endian.h"

namespace engine {
namespace {

namespace dos = platform::dos;

// Closes the file on every way out, a break thrown from a DOS call included.
class OpenFile {
  public:
    explicit OpenFile(dos::Handle handle) : handle_(handle) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (open_) {
            try {
                static_cast<void>(dos::Close(handle_));
            } catch (...) {
                // Unwinding already: the break that is under way is the one that counts.
            }
        }
    }
    void Close() {
        open_ = false;
        static_cast<void>(dos::Close(handle_));
    }

  private:
    dos::Handle handle_;
    bool open_ = true;
};

int Found(int scanResult) {
    return scanResult == 1 ? 1 : 0;  // an unpacker's -1 (no memory) is nothing found
}

constexpr std::array<uint8_t, 19> kWrapperSignature = {0x80, 0x3E, 0x00, 0x01, 0xE8, 0x75, 0x51,
                                                       0xE8, 0x00, 0x00, 0x5A, 0x81, 0xEA, 0x3E,
                                                       0x00, 0x81, 0xEA, 0x03, 0x01};

int ScanExe(ScanState& state) {
    const uint8_t* header = state.buffer.data();
    state.headerParagraphs = platform::le::Get16(header + 8);
    if (state.validCount < state.headerParagraphs + 64)
        return 0;
    state.position = ((uint32_t{state.headerParagraphs} + platform::le::Get16(header + 0x16)) * 16 +
                      platform::le::Get16(header + 0x14)) &
                     0xFFFFF;
    if (PkliteCheck(state)) {
        state.packerKind = kPklite;
        return Found(PkliteScan(state));
    }
    state.validCount = static_cast<int16_t>(ReadAt(state, state.position, state.buffer));
    state.current = 0;
    if (LzexeCheck(state)) {
        state.packerKind = kLzexe;
        return Found(LzexeScan(state));
    }
    return TraceAndMatch(state);
}

int ScanCom(ScanState& state) {
    if (PkliteCheck(state)) {
        state.packerKind = kPklite;
        return Found(PkliteScan(state));
    }
    if (Z1Check(state)) {
        state.packerKind = kZ1;
        return Found(Z1Scan(state));
    }
    if (Z2Check(state)) {
        state.packerKind = kZ2;
        return Found(Z2Scan(state));
    }
    RestoreWrappedStart(state);
    return TraceAndMatch(state);
}

}  // namespace

void RestoreWrappedStart(ScanState& state) {
    if (state.validCount < 3 || state.buffer[0] != 0xE8)
        return;
    // The called code and the block 52 bytes into it are run-time addresses
    // of the program, so their file offset is taken in 16 bits: a wrapper
    // appended to a program of more than 32 KB is called with a displacement
    // of 0x8000 or more, which still leads forward.
    const auto blockOffset = static_cast<uint16_t>(platform::le::Get16(&state.buffer[1]) + 3 + 52);
    std::array<uint8_t, 64> block{};
    if (ReadAt(state, blockOffset, block) < 58 ||
        !std::equal(kWrapperSignature.begin(), kWrapperSignature.end(), block.begin()))
        return;
    state.buffer[0] = block[53];
    state.buffer[1] = block[57];
    state.buffer[2] = block[58];
}

uint16_t ScanFile(std::string_view path, VirusName& name, uint8_t& packerKind) {
    name.fill('\0');
    packerKind = kPlain;
    ScanState state;
    state.path = path;
    state.name = &name;
    state.held = state.buffer;
    if (platform::Failed(dos::Open(path, dos::kOpenRead, state.file)))
        return 0;
    OpenFile file(state.file);

    uint16_t count = 0;
    if (platform::Failed(dos::Read(state.file, state.buffer, count)))
        count = 0;
    state.validCount = static_cast<int16_t>(count);
    int result = 0;
    if (count >= 28) {
        const uint8_t b0 = state.buffer[0], b1 = state.buffer[1];
        state.exeType = (b0 == 'M' && b1 == 'Z') || (b0 == 'Z' && b1 == 'M');
        result = state.exeType ? ScanExe(state) : ScanCom(state);
    }
    packerKind = state.packerKind;
    file.Close();
    return result == 1 ? state.virusNumber : 0;
}

}  // namespace engine
