// Reads the readable pattern source with toml++ into plain records.
#include <toml++/toml.h>
#include <stdexcept>

#include "reference_set.h"

namespace reference {
namespace {

// Reads two hex digits per byte and skips spaces between pairs, so "E9 0A" and "E90A" both give E9
// 0A. Spaces are looked for only where a pair would start, so a pair must not be split. Text that
// is not hex makes std::stoi throw.
std::vector<uint8_t> Hex(std::string_view text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

// A key that is absent from the record reads as 0, so a record may leave out the fields it does
// not use. Values are expected to fit T.
template <typename T>
T Int(const toml::table& t, const char* key) {
    return static_cast<T>(t[key].value_or<int64_t>(0));
}

}  // namespace

// Needs a top-level `section` array of tables. Records keep the order they have in the source, and
// a section whose type is not known here adds nothing.
PatternSet LoadPatternSource(const std::string& path) {
    const toml::table doc = toml::parse_file(path);
    PatternSet set;
    set.version = doc["version"].value_or(0);
    for (const toml::node& sn : *doc["section"].as_array()) {
        const toml::table& section = *sn.as_table();
        const std::string type = section["type"].value_or("");
        const toml::array* records = section["record"].as_array();
        if (!records)
            continue;
        for (const toml::node& rn : *records) {
            const toml::table& r = *rn.as_table();
            // The three signature kinds share one record layout and differ only in the vector that
            // receives them.
            if (type == "file_signatures" || type == "boot_signatures" ||
                type == "builtin_detection") {
                Signature s;
                s.name = r["name"].value_or("");
                s.flags = Int<uint8_t>(r, "flags");
                s.key = Int<uint8_t>(r, "key");
                s.hops = Int<uint8_t>(r, "hops");
                s.number = Int<uint16_t>(r, "number");
                s.offset = Int<uint16_t>(r, "offset");
                s.memoryOffset = Int<uint16_t>(r, "memory_offset");
                s.bytes = Hex(r["signature"].value_or(""));
                (type == "file_signatures"   ? set.file
                 : type == "boot_signatures" ? set.boot
                                             : set.builtin)
                    .push_back(s);
            } else if (type == "virus_names") {
                set.names.emplace_back(Int<uint16_t>(r, "number"), r["name"].value_or(""));
            } else if (type == "com_repair") {
                // The braces fill ComRepair by position, so this order must follow its
                // declaration; the same holds for ExeRepair below.
                set.com.push_back({Int<uint16_t>(r, "number"), Int<uint8_t>(r, "method"),
                                   Int<uint8_t>(r, "locator"), Int<uint16_t>(r, "entry_distance"),
                                   Int<uint16_t>(r, "saved_count"),
                                   Int<uint16_t>(r, "saved_offset")});
            } else if (type == "exe_repair") {
                set.exe.push_back({Int<uint16_t>(r, "number"), Int<uint16_t>(r, "method"),
                                   Int<uint16_t>(r, "entry_distance"), Int<uint16_t>(r, "count"),
                                   Int<uint16_t>(r, "header_offset"),
                                   Int<uint16_t>(r, "saved_offset")});
            }
        }
    }
    return set;
}

}  // namespace reference
