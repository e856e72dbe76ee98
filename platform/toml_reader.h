// Parsing the suite's TOML files (machine files, state files, pattern sources).
// TOML allows characters outside ASCII only in strings and comments; such a
// character anywhere else is refused here, before the TOML library sees it,
// because the library's own handling of a few of them (a bare key holding a
// character from U+00A1 to U+0499) is undefined behaviour.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <toml++/toml.h>

namespace platform {

struct TomlTextFault {
    uint32_t line = 0;
    uint32_t column = 0;
};

// The first byte above 0x7F that stands outside every string and comment, if any.
std::optional<TomlTextFault> FindNonAsciiOutsideStrings(std::string_view text);

// toml::parse / toml::parse_file with that check first; both throw toml::parse_error.
toml::table ParseToml(std::string_view text, std::string_view sourcePath);
toml::table ParseTomlFile(const std::filesystem::path& file);

}  // namespace platform
