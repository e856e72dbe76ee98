// PKLITE streams and the COM and EXE layouts around them: the sizes in the
// entry code's move instructions, the mark at offset 46 (COM) or 30 (EXE
// header), and for EXE files the relocations and the entry after the end mark.
#include <algorithm>
#include <cstring>

#include "tools/packers/bit_writer.h"
#include "tools/packers/encoders.h"
#include "tools/packers/exe_program.h"
#include "tools/packers/lz_match.h"

namespace tools::packers {
namespace {

// Compresses a program greedily into tagged bits and bytes, then puts the stream behind a front
// part of fixed size. EncodeProgram codes literals and matches with PutLength and PutDistanceHigh
// and returns the writer still open, because the EXE path appends relocations and entry registers
// before Finish; the COM path finishes at once. Both build the front part first, write into it by
// index and append the stream last. An empty vector reports input that cannot be packed. The
// distance limit is 8191, as its high byte, 31, is the largest the six-bit code holds.
constexpr size_t kMaxDistance = 31 * 256 + 255;
constexpr size_t kMaxLength = 10 + 0xFD;  // extended lengths stop short of 0xFE and the end mark
constexpr size_t kComDataOffset = 0x1C0;
constexpr size_t kExeDataOffset = 0x1D0;
constexpr uint16_t kExeHeaderParagraphs = 4;
constexpr char kMark[] = "PKLITE";

// Lengths 2 to 9 have codes of their own; from 10 on, 011 is followed by a byte holding length -
// 10, so 20 gives 011 and 0x0A. No code is the beginning of another, so a decoder can tell where a
// code ends.
void PutLength(BitWriter& out, size_t length) {
    switch (length) {
        case 2:
            out.Bits(3, 0b010);
            break;
        case 3:
            out.Bits(2, 0b00);
            break;
        case 4:
        case 5:
            out.Bits(3, 0b100 + static_cast<unsigned>(length - 4));
            break;
        case 6:
        case 7:
        case 8:
        case 9:
            out.Bits(4, 0b1100 + static_cast<unsigned>(length - 6));
            break;
        default:
            out.Bits(3, 0b011);
            out.Byte(static_cast<uint8_t>(length - 10));
    }
}

// Prefix code for the distance's upper byte, 0 to 31. After the leading 0 the added constants keep
// the groups apart: 1 and 2 give 000 and 001, 3 to 6 give 0100 to 0111, 7 to 13 give 10000 to
// 10110, and 14 to 31 give 101110 to 111111.
void PutDistanceHigh(BitWriter& out, unsigned high) {
    if (high == 0) {
        out.Bit(1);
        return;
    }
    out.Bit(0);
    if (high <= 2)
        out.Bits(3, high - 1);
    else if (high <= 6)
        out.Bits(4, high + 1);
    else if (high <= 13)
        out.Bits(5, high + 9);
    else
        out.Bits(6, high + 32);
}

BitWriter EncodeProgram(std::span<const uint8_t> program) {
    BitWriter out;
    // A match of length 2 is written without its high distance byte, so the filter takes it up to
    // distance 255; longer matches may use the full range.
    ParseGreedy(
        program, kMaxDistance, kMaxLength,
        [](const Match& m) { return m.length > 2 || m.distance <= 0xFF; },
        [&](uint8_t value) {
            out.Bit(0);
            out.Byte(value);
        },
        [&](const Match& m) {
            out.Bit(1);
            PutLength(out, m.length);
            if (m.length != 2)
                PutDistanceHigh(out, static_cast<unsigned>(m.distance >> 8));
            out.Byte(static_cast<uint8_t>(m.distance));
        });
    // The end mark is a match with the extended length code and 0xFF, a byte PutLength cannot
    // produce for lengths up to kMaxLength.
    out.Bit(1);
    out.Bits(3, 0b011);
    out.Byte(0xFF);
    return out;
}

uint16_t ImageParagraphs(size_t size) {
    return static_cast<uint16_t>((size + 15) / 16);
}

// mov ax, W / mov dx, S, then a plain exit: the sizes sit where the scan reads them.
void PutEntryCode(std::vector<uint8_t>& file, size_t at, uint16_t imageParagraphs,
                  uint16_t dataSize, bool exeType) {
    // dataSize comes in two units: bytes less 2 for COM, paragraphs for EXE. These writes do not
    // grow the file, so it must already reach past the code.
    file[at] = 0xB8;
    Put16(file, at + 1, imageParagraphs);
    file[at + 3] = 0xBA;
    Put16(file, at + 4, dataSize);
    if (exeType) {
        const uint8_t exitCode[] = {0xB8, 0x00, 0x4C, 0xCD, 0x21};
        std::copy(std::begin(exitCode), std::end(exitCode),
                  file.begin() + static_cast<long>(at + 6));
    } else {
        file[at + 6] = 0xCD;  // int 20h
        file[at + 7] = 0x20;
    }
}

}  // namespace

std::vector<uint8_t> PackPkliteCom(std::span<const uint8_t> comProgram) {
    if (comProgram.size() > kPkliteImageLimit)
        return {};
    std::vector<uint8_t> stream = EncodeProgram(comProgram).Finish();
    // The entry code stores the size less 2, so a stream of up to 65537 bytes still fits the word.
    if (stream.size() - 2 > 0xFFFF)
        return {};
    std::vector<uint8_t> file(kComDataOffset, 0);
    PutEntryCode(file, 0, ImageParagraphs(comProgram.size()),
                 static_cast<uint16_t>(stream.size() - 2), false);
    std::memcpy(file.data() + 46, kMark, 6);
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

std::vector<uint8_t> PackPkliteExe(std::span<const uint8_t> exeFile) {
    ExeProgram program;
    if (!ParseExe(exeFile, program) || program.loadModule.size() > kPkliteImageLimit)
        return {};
    BitWriter out = EncodeProgram(program.loadModule);
    // Relocations by segment, up to 255 a group: count, segment, offsets.
    std::vector<std::pair<uint16_t, uint16_t>> relocations = program.relocations;
    // The pairs are (offset, segment). Sorting by segment brings the entries of one group
    // together, and the stable sort keeps their offsets in the given order.
    std::stable_sort(relocations.begin(), relocations.end(),
                     [](auto& a, auto& b) { return a.second < b.second; });
    // The inner loop moves i on to end, so there is no increment here. The cap keeps the count in
    // one byte: 300 relocations in a segment become groups of 255 and 45.
    for (size_t i = 0; i < relocations.size();) {
        size_t end = i;
        while (end < relocations.size() && end - i < 255 &&
               relocations[end].second == relocations[i].second)
            ++end;
        out.Byte(static_cast<uint8_t>(end - i));
        out.Word(relocations[i].second);
        for (; i < end; ++i)
            out.Word(relocations[i].first);
    }
    // A count of 0 closes the groups; without relocations it is the sole byte before the entry
    // registers.
    out.Byte(0);
    out.Word(program.ss);
    out.Word(program.sp);
    out.Word(program.cs);
    out.Word(program.ip);
    std::vector<uint8_t> stream = out.Finish();
    // The EXE size is counted in paragraphs: 1000 bytes give 63, and the stream is padded to 1008.
    size_t dataParagraphs = (stream.size() + 15) / 16;
    if (dataParagraphs > 0xFFFF)
        return {};
    stream.resize(dataParagraphs * 16, 0);

    const size_t entry = size_t{kExeHeaderParagraphs} * 16;
    uint16_t imageParagraphs = ImageParagraphs(program.loadModule.size());
    size_t fileSize = entry + kExeDataOffset + stream.size();
    size_t moduleParagraphs = (fileSize - entry + 15) / 16;
    ExeHeader header;
    header.headerParagraphs = kExeHeaderParagraphs;
    header.fileSize = static_cast<uint32_t>(fileSize);
    // Memory needed beyond the file's own module: the image, the program's minAlloc and 16
    // paragraphs, the size of the stack set below. An image of 200, a minAlloc of 10 and a module
    // of 92 give 134; a negative result becomes 0.
    header.minAlloc = static_cast<uint16_t>(std::clamp<long>(
        long{imageParagraphs} + program.minAlloc - static_cast<long>(moduleParagraphs) + 16, 0,
        0xFFFF));
    header.maxAlloc = program.maxAlloc;
    header.ss = static_cast<uint16_t>(moduleParagraphs);
    header.sp = 0x100;
    header.ip = 0x0100;
    header.cs = 0xFFF0;  // with IP 0x100: the first byte of the load module
    std::vector<uint8_t> file = WriteExeHeader(header);
    std::memcpy(file.data() + 30, kMark, 6);
    // This must precede PutEntryCode, which writes by index, and the insert, which then places the
    // stream at 64 + 464 = 528.
    file.resize(entry + kExeDataOffset, 0);
    PutEntryCode(file, entry, imageParagraphs, static_cast<uint16_t>(dataParagraphs), true);
    file[entry + 28] = 0x19;
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

}  // namespace tools::packers
