// The pre-check in front of the TOML library, and the two parse entries.
#include "platform/toml_reader.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace platform {

namespace {

// Where a string (a value or a quoted key) may begin: at the start of a line or
// after '=', '[', '{', ',' or '.', with blanks between. A quote anywhere else is
// not the start of a string, so what follows it is checked like any other text.
bool StringMayStartAfter(char previous) {
    return previous == '\n' || previous == '=' || previous == '[' || previous == '{' ||
           previous == ',' || previous == '.';
}

}  // namespace

std::optional<TomlTextFault> FindNonAsciiOutsideStrings(std::string_view text) {
    uint32_t line = 1;
    size_t lineStart = 0;
    char previous = '\n';  // the last character outside strings, blanks passed over
    auto starts = [&](size_t i, std::string_view what) {
        return text.substr(i, what.size()) == what;
    };
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        const bool quote = (c == '"' || c == '\'') && StringMayStartAfter(previous);
        if (c == '\n') {
            ++line;
            lineStart = ++i;
            previous = '\n';
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (quote && (starts(i, "\"\"\"") || starts(i, "'''"))) {
            // Multi-line string: may hold line breaks; in the basic form a backslash
            // escapes the next character.
            const std::string_view close = text.substr(i, 3);
            const bool basic = c == '"';
            i += 3;
            while (i < text.size() && !starts(i, close)) {
                if (basic && text[i] == '\\') {
                    // A backslash ending a line trims the blanks and line breaks after
                    // it; the library tests each of them for Unicode blanks, which is
                    // where a character outside ASCII would meet its fault.
                    size_t j = i + 1;
                    while (j < text.size() &&
                           (text[j] == ' ' || text[j] == '\t' || text[j] == '\r'))
                        ++j;
                    if (j < text.size() && text[j] == '\n') {
                        while (j < text.size() && (text[j] == ' ' || text[j] == '\t' ||
                                                   text[j] == '\r' || text[j] == '\n')) {
                            if (text[j] == '\n') {
                                ++line;
                                lineStart = j + 1;
                            }
                            ++j;
                        }
                        if (j < text.size() && static_cast<unsigned char>(text[j]) > 0x7F)
                            return TomlTextFault{line, static_cast<uint32_t>(j - lineStart + 1)};
                        i = j;
                        continue;
                    }
                    if (i + 1 < text.size())
                        ++i;
                }
                if (text[i] == '\n') {
                    ++line;
                    lineStart = i + 1;
                }
                ++i;
            }
            i += 3;
            previous = c;
        } else if (quote) {
            ++i;
            while (i < text.size() && text[i] != c && text[i] != '\n') {
                if (c == '"' && text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n')
                    ++i;
                ++i;
            }
            if (i < text.size() && text[i] == c)
                ++i;
            previous = c;
        } else if (static_cast<unsigned char>(c) > 0x7F) {
            return TomlTextFault{line, static_cast<uint32_t>(i - lineStart + 1)};
        } else {
            previous = c;
            ++i;
        }
    }
    return std::nullopt;
}

toml::table ParseToml(std::string_view text, std::string_view sourcePath) {
    if (auto fault = FindNonAsciiOutsideStrings(text)) {
        auto path = std::make_shared<const std::string>(sourcePath);
        toml::source_position at{fault->line, fault->column};
        throw toml::parse_error("a character outside ASCII is allowed only in strings and comments",
                                at, path);
    }
    return toml::parse(text, sourcePath);
}

toml::table ParseTomlFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        auto path = std::make_shared<const std::string>(file.string());
        throw toml::parse_error("the file cannot be read", toml::source_position{0, 0}, path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseToml(text.str(), file.string());
}

}  // namespace platform
