// Code page 437, the character set of the DOS screen, as Unicode: the glyphs the
// screen shows for every byte, including the control characters' symbols.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The glyph of a character cell (0x00 shows as a space, 0x01 as a smiley, ...).
char32_t Cp437ToUnicode(unsigned char c);
// The code page 437 character for a Unicode code point (typed keys), if any.
std::optional<unsigned char> UnicodeToCp437(char32_t code);
void AppendUtf8(std::string& out, char32_t code);

}  // namespace platform
