// The tiny built-in hosts: programs that print one line and end.
#include <string>

#include "tools/zrvospec/layout.h"
#include "tools/zrvospec/specimens.h"

namespace tools::specimens {
namespace {

constexpr size_t kHostSize = 1024;
constexpr char kHostText[] = "Zorvo clean test host.\r\n$";

std::span<const uint8_t> HostText() {
    return {reinterpret_cast<const uint8_t*>(kHostText), sizeof kHostText - 1};
}

void FillData(detail::Bytes& b, size_t size) {
    static constexpr char kFiller[] = "clean host data ";
    for (size_t i = b.size(); i < size; ++i)
        b.push_back(static_cast<uint8_t>(kFiller[i % (sizeof kFiller - 1)]));
}

}  // namespace

std::vector<uint8_t> BuiltinComHost() {
    // mov ah,9 / mov dx,010Ch / int 21h / mov ax,4C00h / int 21h
    detail::Bytes b = {0xB4, 0x09, 0xBA, 0x0C, 0x01, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    detail::Append(b, HostText());
    FillData(b, kHostSize);
    return b;
}

std::vector<uint8_t> BuiltinExeHost() {
    constexpr uint16_t kHeaderParagraphs = 2;
    constexpr size_t kImageSize = kHostSize - kHeaderParagraphs * 16;
    detail::Bytes b(kHeaderParagraphs * 16, 0);
    b[0] = 'M';
    b[1] = 'Z';
    detail::PutWord(b, 0x02, kHostSize % 512);
    detail::PutWord(b, 0x04, (kHostSize + 511) / 512);
    detail::PutWord(b, 0x06, 1);  // one relocation entry
    detail::PutWord(b, 0x08, kHeaderParagraphs);
    detail::PutWord(b, 0x0A, 0x0010);  // room for the stack
    detail::PutWord(b, 0x0C, 0xFFFF);
    detail::PutWord(b, 0x0E, kImageSize / 16);  // SS just past the image
    detail::PutWord(b, 0x10, 0x0100);           // SP
    detail::PutWord(b, 0x14, 0x0000);           // IP
    detail::PutWord(b, 0x16, 0x0000);           // CS
    detail::PutWord(b, 0x18, 0x001C);
    detail::PutWord(b, 0x1C, 0x0000);  // relocation entry: 0004:0000, a data word
    detail::PutWord(b, 0x1E, 0x0004);
    // push cs / pop ds / mov ah,9 / mov dx,000Eh / int 21h / mov ax,4C00h / int 21h
    const uint8_t code[] = {0x0E, 0x1F, 0xB4, 0x09, 0xBA, 0x0E, 0x00,
                            0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    detail::Append(b, code);
    detail::Append(b, HostText());
    detail::PadTo(b, kHeaderParagraphs * 16 + 0x42);  // the relocated word at 0x40 stays 0
    FillData(b, kHostSize);
    return b;
}

}  // namespace tools::specimens
