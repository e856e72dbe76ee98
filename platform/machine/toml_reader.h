// Parsing the suite's TOML files (machine files, state files, pattern sources).
// The TOML library is handed pure ASCII only: characters outside ASCII in
// strings become escapes (a literal string is rewritten as the equal basic
// string), in comments blanks, and anywhere else they are refused, as TOML
// refuses them. The reason: the library's test for Unicode blanks is undefined
// behaviour for some characters (U+00A1 to U+0499 among them), and it applies
// that test in more places than can be told from outside, error paths included.
// A UTF-8 byte-order mark at the start is dropped.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <toml++/toml.h>

namespace platform {

struct TomlTextFault {
    uint32_t line = 0;
    uint32_t column = 0;
    const char* reason = "";
};

// The same document in ASCII, with the same lines, or the first fault.
std::variant<std::string, TomlTextFault> AsciiToml(std::string_view text);

// toml::parse / toml::parse_file over AsciiToml; both throw toml::parse_error.
toml::table ParseToml(std::string_view text, std::string_view sourcePath);
toml::table ParseTomlFile(const std::filesystem::path& file);

}  // namespace platform
