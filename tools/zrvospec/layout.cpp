// The harmless entry code and message of runnable specimen bodies.
#include "tools/zrvospec/layout.h"

namespace tools::specimens::detail {

std::string MessageText(std::string_view name) {
    return std::string(name) + ": harmless test specimen\r\n";
}

Bytes EntryCode(std::string_view name, uint16_t entryAddress) {
    const uint16_t message = static_cast<uint16_t>(entryAddress + kEntryCodeSize);
    Bytes code = {0x0E,  // push cs
                  0x1F,  // pop ds
                  0xB4,
                  0x09,  // mov ah,9
                  0xBA,
                  static_cast<uint8_t>(message),
                  static_cast<uint8_t>(message >> 8),
                  0xCD,
                  0x21,  // int 21h
                  0xB8,
                  0x00,
                  0x4C,  // mov ax,4C00h
                  0xCD,
                  0x21};  // int 21h
    const std::string text = MessageText(name) + "$";
    code.insert(code.end(), text.begin(), text.end());
    return code;
}

size_t EntryCodeLength(std::string_view name) {
    return kEntryCodeSize + MessageText(name).size() + 1;
}

Bytes SignatureOf(std::string_view name) {
    const std::string text = MessageText(name);
    return Bytes(text.begin(), text.begin() + 15);
}

}  // namespace tools::specimens::detail
