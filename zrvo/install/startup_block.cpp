// Recognising the start-up block: compared without regard to case, except the
// sensor line of a block with lines added in between, which is looked for as
// installation wrote it and then in lower case.
#include "zrvo/install/startup_block.h"

#include <cctype>
#include <string>

namespace zrvo::install {
namespace {

constexpr std::string_view kWithoutEcho = "CD \\ZRVO\nZRVOVT\nCD ..\n";
constexpr std::string_view kHead = "ECHO OFF\nCD \\ZRVO\n";
constexpr std::string_view kSensorLine = "ZRVOVT\n";
constexpr std::string_view kSensorLineLower = "zrvovt\n";
constexpr std::string_view kBackLine = "CD ..\n";

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[at + i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// The block with lines between its head and the sensor line: the first sensor
// line after the head decides, and it must be followed at once by "CD ..".
std::optional<size_t> MatchLooseBlock(std::string_view chunk, size_t at) {
    if (!StartsWithNoCase(chunk, at, kHead))
        return std::nullopt;
    const size_t afterHead = at + kHead.size();
    size_t sensor = chunk.find(kSensorLine, afterHead);
    if (sensor == std::string_view::npos)
        sensor = chunk.find(kSensorLineLower, afterHead);
    if (sensor == std::string_view::npos)
        return std::nullopt;
    const size_t back = sensor + kSensorLine.size();
    if (!StartsWithNoCase(chunk, back, kBackLine))
        return std::nullopt;
    return back + kBackLine.size();
}

}  // namespace

std::optional<BlockMatch> FindStartupBlock(std::string_view chunk) {
    for (size_t at = 0; at < chunk.size(); ++at) {
        if (StartsWithNoCase(chunk, at, kStartupBlock))
            return BlockMatch{at, at + kStartupBlock.size()};
        if (StartsWithNoCase(chunk, at, kWithoutEcho))
            return BlockMatch{at, at + kWithoutEcho.size()};
        if (auto end = MatchLooseBlock(chunk, at))
            return BlockMatch{at, *end};
    }
    return std::nullopt;
}

std::string_view::size_type RemoveStartupBlock(std::string_view chunk, std::string& out) {
    const auto match = FindStartupBlock(chunk);
    if (!match) {
        out.assign(chunk);
        return std::string_view::npos;
    }
    // Text before the block on its first line goes with it.
    const size_t lineFeed = chunk.rfind('\n', match->begin == 0 ? 0 : match->begin - 1);
    const size_t keep =
        (match->begin == 0 || lineFeed == std::string_view::npos) ? 0 : lineFeed + 1;
    out.assign(chunk.substr(0, keep));
    out.append(chunk.substr(match->end));
    return match->begin;
}

}  // namespace zrvo::install
