// LZEXE streams and the EXE layout around them: header, compressed data, the
// 12-byte block with the original entry and the sizes, then the entry code
// that the check recognises, 18 bytes after the block's start.
#include <algorithm>

#include "tools/packers/bit_writer.h"
#include "tools/packers/encoders.h"
#include "tools/packers/exe_program.h"
#include "tools/packers/lz_match.h"

namespace tools::packers {
namespace {

// Packs an EXE by encoding its load module as literals and matches, then placing a new header in
// front and the block and entry code behind. PackLzexe needs the finished stream first, because
// its padded length fixes the code segment, the stack segment and the memory request. An input
// that is not a valid EXE, or is too large, gives an empty vector.
constexpr size_t kMaxDistance = 8192;
constexpr size_t kMaxLength = 256;
constexpr uint16_t kHeaderParagraphs = 2;
constexpr size_t kEntryAfterBlock = 18;

// push es / pop es / exit, padding, then the bytes the check looks for at E + 22.
constexpr uint8_t kEntryCode[] = {0x06, 0x07, 0xB8, 0x00, 0x4C, 0xCD, 0x21, 0x90, 0x90, 0x90, 0x90,
                                  0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                                  0x31, 0xED, 0xFD, 0xAC, 0x01, 0xC5, 0xAA, 0xE2, 0xFA, 0x8B};

std::vector<uint8_t> EncodeProgram(std::span<const uint8_t> program) {
    BitWriter out;
    // A 2-byte match farther than 256 is refused: the long form would store its length as n = 0,
    // which already means that a length byte follows.
    ParseGreedy(
        program, kMaxDistance, kMaxLength,
        [](const Match& m) { return m.length > 2 || m.distance <= 256; },
        [&](uint8_t value) {
            // Flag bits go before their bytes. A 16th bit reserves the next control word at once,
            // so swapping the calls would put the byte on the wrong side of that word.
            out.Bit(1);
            out.Byte(value);
        },
        [&](const Match& m) {
            out.Bit(0);
            // Short form: lengths 2 to 5 become 0 to 3 in two bits, and distances 1 to 256 become
            // 255 to 0 in one byte.
            if (m.length <= 5 && m.distance <= 256) {
                out.Bit(0);
                out.Bits(2, static_cast<unsigned>(m.length - 2));
                out.Byte(static_cast<uint8_t>(256 - m.distance));
                return;
            }
            out.Bit(1);
            auto back = static_cast<unsigned>(8192 - m.distance);
            unsigned n = m.length <= 9 ? static_cast<unsigned>(m.length - 2) : 0;
            // The offset's top five bits go in bits 11 to 15, n in bits 8 to 10 and the offset's
            // low byte below. Distance 300 and length 7 give back = 0x1ED4 and n = 5, so the word
            // is 0xF5D4. Lengths from 10 up leave n at 0 and add a byte, which holds at most 255
            // for length 256.
            out.Word(static_cast<uint16_t>((back >> 8) << 11 | n << 8 | (back & 0xFF)));
            if (n == 0)
                out.Byte(static_cast<uint8_t>(m.length - 1));
        });
    // End mark: a long match with n = 0 and length byte 0. Real matches never write that byte as
    // 0, since theirs is at least 9.
    out.Bit(0);
    out.Bit(1);
    out.Word(0);
    out.Byte(0);
    return out.Finish();
}

}  // namespace

std::vector<uint8_t> PackLzexe(std::span<const uint8_t> exeFile) {
    ExeProgram program;
    if (!ParseExe(exeFile, program))
        return {};
    std::vector<uint8_t> stream = EncodeProgram(program.loadModule);
    size_t dataParagraphs = (stream.size() + 15) / 16;
    size_t dataSize = dataParagraphs * 16;
    size_t entryOffset = size_t{program.cs} * 16 + program.ip;
    size_t imageNeeded = std::max(program.loadModule.size(), entryOffset);
    // The paragraphs by which the unpacked program outgrows its padded stream: 50000 bytes against
    // 30000 gives 1250.
    size_t extraParagraphs = imageNeeded > dataSize ? (imageNeeded - dataSize + 15) / 16 : 0;
    // The entry must stay below 1 MB, where the scan's 20-bit entry arithmetic wraps.
    if (dataParagraphs > 0xFFFF || extraParagraphs > 0xFFFF ||
        size_t{kHeaderParagraphs} * 16 + dataParagraphs * 16 + kEntryAfterBlock >= 0x100000)
        return {};
    // Padding to whole paragraphs lets the block after it start exactly at a segment.
    stream.resize(dataSize, 0);

    const size_t headerSize = size_t{kHeaderParagraphs} * 16;
    size_t codeSize = kEntryAfterBlock + sizeof kEntryCode;
    size_t fileSize = headerSize + dataSize + codeSize;
    size_t moduleParagraphs = (fileSize - headerSize + 15) / 16;
    size_t imageParagraphs = dataParagraphs + extraParagraphs;
    ExeHeader header;
    header.headerParagraphs = kHeaderParagraphs;
    header.fileSize = static_cast<uint32_t>(fileSize);
    // Computed in long, so that a sum above 0xFFFF is capped and does not wrap to a small request.
    header.minAlloc = static_cast<uint16_t>(
        std::clamp<long>(static_cast<long>(imageParagraphs) + program.minAlloc -
                             static_cast<long>(moduleParagraphs) + 16,
                         0, 0xFFFF));
    header.maxAlloc = program.maxAlloc;
    header.cs = static_cast<uint16_t>(dataParagraphs);  // the block starts the code segment
    header.ip = kEntryAfterBlock;
    // The stack segment begins at the first paragraph past the loaded file, clear of the stream
    // and entry code.
    header.ss = static_cast<uint16_t>(moduleParagraphs);
    header.sp = 0x100;
    std::vector<uint8_t> file = WriteExeHeader(header);
    file.insert(file.end(), stream.begin(), stream.end());
    size_t block = file.size();
    // Twelve of these 18 bytes are filled below and six stay zero, so the entry code lands at the
    // offset in header.ip.
    file.resize(block + kEntryAfterBlock, 0);
    Put16(file, block + 0, program.ip);
    Put16(file, block + 2, program.cs);
    Put16(file, block + 4, program.sp);
    Put16(file, block + 6, program.ss);
    Put16(file, block + 8, static_cast<uint16_t>(dataParagraphs));
    Put16(file, block + 10, static_cast<uint16_t>(extraParagraphs));
    file.insert(file.end(), std::begin(kEntryCode), std::end(kEntryCode));
    return file;
}

}  // namespace tools::packers
