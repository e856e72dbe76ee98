// A headless screen file back as the 4000 bytes of text-mode video memory
// (character, attribute per cell): the input a code page 437 renderer needs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace screenshot {

using VideoMemory = std::array<uint8_t, 80 * 25 * 2>;

// The screen file's cells; nullopt with fault set when the text is not a screen
// file (line count, widths, hex digits, a character outside code page 437).
std::optional<VideoMemory> ReadScreenFile(std::string_view text, std::string& fault);

// Renders video memory as a PNG with ansilove's code page 437 font and DOS
// colours; false with fault set when ansilove fails or is not installed.
bool RenderPng(const VideoMemory& cells, const std::string& pngPath, std::string& fault);

}  // namespace screenshot
