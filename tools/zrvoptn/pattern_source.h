// The pattern compiler's library: pattern source (TOML) to pattern file bytes
// and back, and the check of a pattern file. The source format is described in
// tools/zrvoptn/README.md.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zrvoptn {

// A source that cannot be compiled; what() is "file:line: reason".
class PatternSourceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct CompiledPatternFile {
    uint16_t version = 0;  // the file is named HVX$PTN.NNN after it
    std::vector<uint8_t> bytes;
    size_t sections = 0;
    size_t records = 0;
};

// Compiles a pattern source; throws PatternSourceError.
CompiledPatternFile CompilePattern(std::string_view toml, std::string_view sourceName);
std::vector<uint8_t> CompilePatternSource(std::string_view toml, std::string_view sourceName);

// "HVX$PTN.101" for version 101.
std::string PatternFileName(uint16_t version);

// Writes any pattern file back as pattern source that compiles to the same bytes.
// fileVersion: the number in the file's extension, when it has one; otherwise the
// version of the first section header is used.
std::string DumpPatternFile(std::span<const uint8_t> bytes,
                            std::optional<uint16_t> fileVersion = std::nullopt);

// The three digits of a name's extension ("HVX$PTN.101" -> 101), if it has them.
std::optional<uint16_t> ExtensionVersion(std::string_view fileName);

}  // namespace zrvoptn
