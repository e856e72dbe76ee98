// Reading screen files into video memory, and rendering it through ansilove's
// binary screen format (a raw copy of text-mode video memory).
#include "tools/screenshot/screen_file_image.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/console/code_page.h"
#include "tools/images/make_image.h"

namespace screenshot {

namespace {

// Turns a screen file's text into video memory and video memory into a PNG. ReadScreenFile splits
// the text into views, decodes a row of UTF-8 characters together with its row of hex attributes,
// and stops at the first fault. RenderPng takes the finished cells, writes them to a temporary
// file and runs ansilove on it. Both report failure through the fault string, which they leave
// alone on success.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    // The loop ends on empty text, so a final newline adds no empty line: "a\nb\n" gives two. The
    // views point into the caller's text, which must outlive them.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Decodes one UTF-8 code point; 0 bytes taken for a malformed sequence.
size_t DecodeUtf8(std::string_view text, char32_t& code) {
    // Reads the first byte unchecked, so the text must not be empty; ReadScreenFile tests that
    // before the call.
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || length > text.size())
        return 0;
    // The mask strips the length bits from the lead byte: for three bytes 0x7F >> 3 is 0x0F. E2 96
    // 88 thus goes from 2 to 0x96 to 0x2588.
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    return length;
}

// Takes upper-case digits; lower-case letters give -1 and are reported as a fault.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<VideoMemory> ReadScreenFile(std::string_view text, std::string& fault) {
    const std::vector<std::string_view> lines = SplitLines(text);
    // 25 text lines, the separator and 25 attribute lines make 51; lines after those are ignored.
    // The separator must match exactly, so a file with CR LF line ends fails here.
    if (lines.size() < 51 || lines[25] != "--") {
        fault = "not a screen file: 25 lines of text, \"--\" and 25 lines of attributes expected";
        return std::nullopt;
    }
    VideoMemory cells{};
    for (size_t row = 0; row < 25; ++row) {
        std::string_view line = lines[row];
        for (size_t column = 0; column < 80; ++column) {
            char32_t code = 0;
            const size_t taken = line.empty() ? 0 : DecodeUtf8(line, code);
            // A malformed UTF-8 sequence also yields 0 and gets the same message as a short line.
            if (taken == 0) {
                fault = "line " + std::to_string(row + 1) + ": fewer than 80 characters";
                return std::nullopt;
            }
            line.remove_prefix(taken);
            const std::optional<unsigned char> ch =
                code == U' ' ? std::optional<unsigned char>(' ') : platform::UnicodeToCp437(code);
            if (!ch) {
                fault = "line " + std::to_string(row + 1) + ": a character outside code page 437";
                return std::nullopt;
            }
            // A cell is two bytes, character first: row 1, column 2 is cell 82, so its character
            // goes to byte 164 and its attribute to 165.
            cells[(row * 80 + column) * 2] = *ch;
        }
        const std::string_view attributes = lines[26 + row];
        if (attributes.size() != 160) {
            fault = "line " + std::to_string(27 + row) + ": 160 hex digits expected";
            return std::nullopt;
        }
        for (size_t column = 0; column < 80; ++column) {
            const int high = HexDigit(attributes[column * 2]);
            const int low = HexDigit(attributes[column * 2 + 1]);
            if (high < 0 || low < 0) {
                fault = "line " + std::to_string(27 + row) + ": 160 hex digits expected";
                return std::nullopt;
            }
            cells[(row * 80 + column) * 2 + 1] = static_cast<uint8_t>(high << 4 | low);
        }
    }
    return cells;
}

bool RenderPng(const VideoMemory& cells, const std::string& pngPath, std::string& fault) {
    namespace fs = std::filesystem;
    std::string binPath = (fs::temp_directory_path() / "zrvoshot-XXXXXX.bin").string();
    // mkstemps replaces the six X's in binPath itself and creates the file; 4 is the length of the
    // suffix ".bin".
    const int fd = mkstemps(binPath.data(), 4);
    if (fd < 0) {
        fault = "cannot make a temporary file";
        return false;
    }
    close(fd);
    // Removes the temporary file on each way out below, including the early returns.
    struct Remove {
        std::string path;
        ~Remove() { fs::remove(path); }
    } removeAtEnd{binPath};
    {
        // The enclosing block closes the stream, so the bytes have left its buffer before ansilove
        // opens the file.
        std::ofstream out(binPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(cells.data()),
                  static_cast<std::streamsize>(cells.size()));
        if (!out) {
            fault = "cannot write " + binPath;
            return false;
        }
    }
    // 9-pixel columns join the box lines as a VGA text screen shows them.
    images::ToolResult result;
    try {
        result = images::RunTool(
            {"ansilove", "-q", "-t", "bin", "-c", "80", "-b", "9", "-o", pngPath, binPath});
    } catch (const std::exception& e) {
        fault = e.what();
        return false;
    }
    if (result.status != 0 || !fs::exists(pngPath)) {
        fault = "ansilove failed: " + result.err + result.out;
        return false;
    }
    return true;
}

}  // namespace screenshot
