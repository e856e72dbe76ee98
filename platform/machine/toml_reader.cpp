// The ASCII rewrite in front of the TOML library, and the two parse entries.
#include "platform/machine/toml_reader.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace platform {
namespace {

// One UTF-8 character at text[i] (i pointing at a byte above 0x7F), as its code
// point and length; nullopt for a malformed sequence.
std::optional<std::pair<uint32_t, size_t>> DecodeUtf8(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // Leads 0x80 to 0xC1 give length 0: they are continuation bytes or could only start an
    // overlong two-byte form. Leads above 0xF4 would pass U+10FFFF and are refused below, as is a
    // sequence cut off by the end of the text.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size())
        return std::nullopt;
    // The mask keeps the payload bits of the lead byte. For C2 A1 it is 0x1F, leaving 2; the loop
    // then makes 2 << 6 | 0x21 = 0xA1.
    uint32_t code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return std::nullopt;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms, such as E0 80 80 for code 0, and codes beyond the Unicode range.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return std::nullopt;
    return std::pair{code, length};
}

std::string Escape(uint32_t code) {
    // Exactly fits the longer form: backslash, 'U', eight digits and the terminating null.
    char out[11];
    if (code <= 0xFFFF)
        std::snprintf(out, sizeof out, "\\u%04X", static_cast<unsigned>(code));
    else
        std::snprintf(out, sizeof out, "\\U%08X", static_cast<unsigned>(code));
    return out;
}

// Makes one pass over the text, copying ASCII and handing comments and strings to their own
// methods. Each of them starts with i_ on its first character and leaves i_ on the first one it
// did not consume. A set fault_ stops every loop, so the first fault is the one reported. One
// object serves one Run, because the result is moved out of out_.
class Rewriter {
  public:
    explicit Rewriter(std::string_view text) : text_(text) { out_.reserve(text.size() + 16); }

    std::variant<std::string, TomlTextFault> Run() {
        // A byte-order mark, as some editors write at the start of UTF-8 text.
        if (At("\xEF\xBB\xBF"))
            i_ = lineStart_ = 3;
        // After a byte-order mark lineStart_ is 3 as well, so columns on the first line count from
        // the character behind it.
        while (i_ < text_.size() && !fault_) {
            char c = text_[i_];
            if (c == '\n') {
                NewLine();
                out_ += c;
                ++i_;
            } else if (c == '#') {
                Comment();
            } else if (c == '"' || c == '\'') {
                String(c);
            } else if (static_cast<unsigned char>(c) > 0x7F) {
                Fail(i_, "a character outside ASCII is allowed only in strings and comments");
            } else {
                out_ += c;
                ++i_;
            }
        }
        if (fault_)
            return *fault_;
        return std::move(out_);
    }

  private:
    bool At(std::string_view what) const { return text_.substr(i_, what.size()) == what; }
    // Must be called while i_ is still on the newline, since the next line is taken to start at i_
    // + 1.
    void NewLine() {
        ++line_;
        lineStart_ = i_ + 1;
    }
    // Columns are counted from 1 in bytes of the original text, not in characters.
    void Fail(size_t at, const char* reason) {
        fault_ = TomlTextFault{line_, static_cast<uint32_t>(at - lineStart_ + 1), reason};
    }

    // Stops in front of the newline, so that Run copies and counts it. Each non-ASCII byte becomes
    // one blank, so a two-byte character leaves two.
    void Comment() {
        while (i_ < text_.size() && text_[i_] != '\n') {
            out_ += static_cast<unsigned char>(text_[i_]) > 0x7F ? ' ' : text_[i_];
            ++i_;
        }
    }

    // A character outside ASCII inside a string, written as its escape.
    bool Wide() {
        auto decoded = DecodeUtf8(text_, i_);
        if (!decoded) {
            Fail(i_, "a string holds bytes that are not UTF-8");
            return false;
        }
        out_ += Escape(decoded->first);
        i_ += decoded->second;
        return true;
    }

    void String(char quote) {
        const bool basic = quote == '"';
        // Three quotes have to be tested first. An empty string "" is not mistaken for them unless
        // a third quote follows.
        const bool multi = At(basic ? "\"\"\"" : "'''");
        const std::string_view close = multi ? (basic ? "\"\"\"" : "'''") : text_.substr(i_, 1);
        // A literal string becomes the basic string with the same contents.
        out_ += multi ? "\"\"\"" : "\"";
        i_ += close.size();
        while (i_ < text_.size() && !fault_) {
            char c = text_[i_];
            if (At(close)) {
                out_ += multi ? "\"\"\"" : "\"";
                i_ += close.size();
                return;
            }
            if (c == '\n') {
                // The newline is left for Run, which counts it; the output keeps the string open
                // as well.
                if (!multi)
                    return;  // unterminated: the library says so
                NewLine();
                out_ += c;
                ++i_;
            } else if (static_cast<unsigned char>(c) > 0x7F) {
                if (!Wide())
                    return;
            } else if (basic && c == '\\') {
                out_ += c;
                // The escaped character is copied along with its backslash, so an escaped quote is
                // never compared with the closing delimiter. A newline after the backslash is left
                // to the next turn of the loop, which counts it or ends a single-line string.
                ++i_;
                if (i_ < text_.size() && static_cast<unsigned char>(text_[i_]) > 0x7F) {
                    Fail(i_, "a backslash escapes only ASCII characters");
                    return;
                }
                if (i_ < text_.size() && text_[i_] != '\n') {
                    out_ += text_[i_];
                    ++i_;
                }
            } else if (!basic && (c == '\\' || c == '"')) {
                out_ += '\\';
                out_ += c;
                ++i_;
            } else {
                out_ += c;
                ++i_;
            }
        }
    }

    std::string_view text_;
    std::string out_;
    size_t i_ = 0;
    uint32_t line_ = 1;
    size_t lineStart_ = 0;
    std::optional<TomlTextFault> fault_;
};

}  // namespace

std::variant<std::string, TomlTextFault> AsciiToml(std::string_view text) {
    return Rewriter(text).Run();
}

// Faults of the rewrite are thrown as the library's own error type, so callers handle one kind.
// Since the rewrite keeps the lines, line numbers reported by the library also hold for the
// original; columns can shift behind an escape.
toml::table ParseToml(std::string_view text, std::string_view sourcePath) {
    auto ascii = AsciiToml(text);
    if (auto* fault = std::get_if<TomlTextFault>(&ascii)) {
        auto path = std::make_shared<const std::string>(sourcePath);
        throw toml::parse_error(fault->reason, toml::source_position{fault->line, fault->column},
                                path);
    }
    return toml::parse(std::get<std::string>(ascii), sourcePath);
}

toml::table ParseTomlFile(const std::filesystem::path& file) {
    // Binary mode hands over the bytes unchanged, so fault columns match the file.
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
