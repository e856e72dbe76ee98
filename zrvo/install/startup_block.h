// The start-up block that installation puts at the top of AUTOEXEC.BAT, and
// how the remover finds it again in a chunk of the file's text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zrvo::install {

// As written through a text stream: every line ends in CR LF on the disk.
inline constexpr std::string_view kStartupBlock = "ECHO OFF\nCD \\ZRVO\nZRVOVT\nCD ..\n";

struct BlockMatch {
    size_t begin = 0;  // first character of the block
    size_t end = 0;    // one past the block's last line feed
};

// The first start-up block in a chunk of text (CRs already dropped): at each
// position from the start, the whole block, the block without its ECHO OFF line,
// and a block with other lines between its head and "ZRVOVT" are tried in turn.
std::optional<BlockMatch> FindStartupBlock(std::string_view chunk);

// The chunk as the remover writes it back: the text up to and including the last
// line feed before the block, then what follows the block. Unchanged without one.
std::string_view::size_type RemoveStartupBlock(std::string_view chunk, std::string& out);

}  // namespace zrvo::install
