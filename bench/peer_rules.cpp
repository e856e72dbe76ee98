// Expresses the shipped file signatures for the comparison peers: a ClamAV body
// signature database (.ndb) and YARA rules, both from the pattern source, so the
// peers look for exactly the byte strings the engine looks for. Also writes the
// plain list of those strings ("NUMBER HEX..." per line), which the corpus builder
// keeps out of clean files.
//
//   bench_peer_rules SOURCE.toml --clamav OUT.ndb --yara OUT.yar --signatures OUT.txt
//
// An entry-point scanner compares a signature at one traced place; the peers can
// only search the whole file for it. Signatures shorter than kMinimumLength bytes
// would match almost every file that way and are left out (and counted).
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace {

constexpr size_t kMinimumLength = 4;

struct Signature {
    std::string name;
    int64_t number = 0;
    std::vector<int> bytes;
};

bool ParseHex(std::string_view text, std::vector<int>& bytes) {
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    if (digits.size() % 2)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        std::string pair = digits.substr(i, 2);
        long v = std::strtol(pair.c_str(), &end, 16);
        if (*end)
            return false;
        bytes.push_back(static_cast<int>(v));
    }
    return true;
}

std::string Identifier(std::string_view name) {
    std::string s;
    for (char c : name)
        s += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: bench_peer_rules SOURCE.toml --clamav OUT.ndb --yara OUT.yar "
                     "--signatures OUT.txt\n");
        return 2;
    }
    std::string clamavPath, yaraPath, listPath;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string_view a = argv[i];
        (a == "--clamav" ? clamavPath : a == "--yara" ? yaraPath : listPath) = argv[i + 1];
    }
    toml::table source;
    try {
        source = toml::parse_file(argv[1]);
    } catch (const toml::parse_error& e) {
        std::fprintf(stderr, "%s:%u: %s\n", argv[1], e.source().begin.line,
                     std::string(e.description()).c_str());
        return 1;
    }
    std::vector<Signature> signatures;
    size_t tooShort = 0, switchedOff = 0;
    if (auto* sections = source["section"].as_array()) {
        for (auto& sectionNode : *sections) {
            auto* section = sectionNode.as_table();
            if (!section || (*section)["type"].value_or(std::string()) != "file_signatures")
                continue;
            auto* records = (*section)["record"].as_array();
            if (!records)
                continue;
            for (auto& recordNode : *records) {
                auto* record = recordNode.as_table();
                if (!record)
                    continue;
                Signature s;
                s.name = (*record)["name"].value_or(std::string("unnamed"));
                s.number = (*record)["number"].value_or(int64_t{0});
                if ((*record)["flags"].value_or(int64_t{0}) & 0x08) {
                    ++switchedOff;
                    continue;
                }
                if (!ParseHex((*record)["signature"].value_or(std::string()), s.bytes)) {
                    std::fprintf(stderr, "%s: %s: bad signature\n", argv[1], s.name.c_str());
                    return 1;
                }
                if (s.bytes.size() < kMinimumLength) {
                    ++tooShort;
                    continue;
                }
                signatures.push_back(std::move(s));
            }
        }
    }
    std::ofstream clamav(clamavPath), yara(yaraPath), list(listPath);
    if (!clamav || !yara || !list) {
        std::fprintf(stderr, "bench_peer_rules: cannot write the outputs\n");
        return 1;
    }
    for (size_t i = 0; i < signatures.size(); ++i) {
        const Signature& s = signatures[i];
        std::string hex, spaced;
        for (int b : s.bytes) {
            char two[4];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
            spaced += (spaced.empty() ? "" : " ") + std::string(two);
        }
        // Target type 0 (any file), offset * (anywhere): a plain body signature.
        clamav << "Zorvo." << Identifier(s.name) << "." << s.number << ":0:*:" << hex << "\n";
        yara << "rule zorvo_" << s.number << "_" << i << "\n{\n    meta:\n        name = \""
             << s.name << "\"\n    strings:\n        $s = { " << spaced
             << " }\n    condition:\n        $s\n}\n\n";
        list << s.number << " " << spaced << "\n";
    }
    std::printf(
        "%zu file signatures for the peers (%zu shorter than %zu bytes and %zu switched "
        "off left out)\n",
        signatures.size(), tooShort, kMinimumLength, switchedOff);
    return 0;
}
