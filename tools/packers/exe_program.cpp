// Reading the input EXE and writing the packed file's header.
#include "tools/packers/exe_program.h"

#include <algorithm>

namespace tools::packers {

// Converts between the raw little-endian fields of an EXE header and the structs the encoders work
// with. ParseExe checks the header size and relocation table against the file before it copies
// anything, so program is unchanged when it returns false. WriteExeHeader does the reverse for the
// packed file, whose body the caller appends.
bool ParseExe(std::span<const uint8_t> file, ExeProgram& program) {
    if (file.size() < 28 ||
        !((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M')))
        return false;
    uint16_t lastPage = Get16(file, 2);
    uint16_t pages = Get16(file, 4);
    uint16_t relocationCount = Get16(file, 6);
    size_t headerSize = size_t{Get16(file, 8)} * 16;
    size_t tableOffset = Get16(file, 0x18);
    // The page count includes a partly filled last page. With 3 pages and 100 bytes in the last,
    // 1536 - 412 gives 1124. The test against 512 keeps a page count of 0 from wrapping below
    // zero.
    size_t imageEnd = size_t{pages} * 512;
    if (lastPage != 0 && imageEnd >= 512)
        imageEnd -= 512 - (lastPage & 511u);
    imageEnd = std::min(imageEnd, file.size());
    if (headerSize > imageEnd || tableOffset + size_t{relocationCount} * 4 > file.size())
        return false;
    program.loadModule.assign(file.begin() + static_cast<long>(headerSize),
                              file.begin() + static_cast<long>(imageEnd));
    program.relocations.clear();
    for (size_t i = 0; i < relocationCount; ++i)
        program.relocations.emplace_back(Get16(file, tableOffset + 4 * i),
                                         Get16(file, tableOffset + 4 * i + 2));
    program.minAlloc = Get16(file, 0x0A);
    program.maxAlloc = Get16(file, 0x0C);
    program.ss = Get16(file, 0x0E);
    program.sp = Get16(file, 0x10);
    program.ip = Get16(file, 0x14);
    program.cs = Get16(file, 0x16);
    return true;
}

std::vector<uint8_t> WriteExeHeader(const ExeHeader& header) {
    // headerParagraphs must be at least 2, as the last field written ends at byte 26.
    std::vector<uint8_t> bytes(size_t{header.headerParagraphs} * 16, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // A size of 1124 is stored as 100 and 3, an exact 1024 as 0 and 2.
    Put16(bytes, 2, static_cast<uint16_t>(header.fileSize % 512));
    Put16(bytes, 4, static_cast<uint16_t>((header.fileSize + 511) / 512));
    Put16(bytes, 8, header.headerParagraphs);
    Put16(bytes, 0x0A, header.minAlloc);
    Put16(bytes, 0x0C, header.maxAlloc);
    Put16(bytes, 0x0E, header.ss);
    Put16(bytes, 0x10, header.sp);
    Put16(bytes, 0x14, header.ip);
    Put16(bytes, 0x16, header.cs);
    Put16(bytes, 0x18, 0x1C);
    return bytes;
}

}  // namespace tools::packers
