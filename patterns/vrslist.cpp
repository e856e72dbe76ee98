// Writes VRSLIST.DOC, the DOS text list of the names and numbers that a
// pattern set knows, from the set's readable source.
#include <toml++/toml.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Turns the pattern source into a sorted text table. main parses the TOML file, makes one Entry
// for each record of the signature and virus_names sections, sorts them, builds the whole text in
// memory and writes it in one go. Where words the last column from a signature record's section
// type and flags; virus_names records get a fixed text instead.
struct Entry {
    int64_t number;
    std::string name;
    std::string where;
};

std::string Where(const std::string& type, int64_t flags) {
    // Tested first, so it wins over the memory bits: flags 0x09 gives "(switched off)", while 0x01
    // alone adds memory to the place.
    if (flags & 0x08)
        return "(switched off)";
    const bool memory = (flags & 0x07) != 0;
    if (type == "file_signatures")
        return memory ? "program files and memory" : "program files";
    return memory ? "boot sectors, partition records and memory"
                  : "boot sectors and partition records";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: zrvo_vrslist SOURCE.toml VRSLIST.DOC\n", stderr);
        return 1;
    }
    toml::table doc;
    try {
        doc = toml::parse_file(argv[1]);
    } catch (const toml::parse_error& e) {
        std::fprintf(stderr, "%s:%u: %s\n", argv[1], e.source().begin.line,
                     std::string(e.description()).c_str());
        return 2;
    }
    std::vector<Entry> entries;
    // A source without a section array still gives a list, with the headings and a count of 0.
    if (const toml::array* sections = doc["section"].as_array()) {
        for (const toml::node& sn : *sections) {
            const toml::table* section = sn.as_table();
            if (!section)
                continue;
            const std::string type = (*section)["type"].value_or("");
            const toml::array* records = (*section)["record"].as_array();
            if (!records)
                continue;
            // Sections of other types are skipped, so their records appear neither in the list nor
            // in the total.
            const bool signatures = type == "file_signatures" || type == "boot_signatures";
            if (!signatures && type != "virus_names")
                continue;
            for (const toml::node& rn : *records) {
                const toml::table& r = *rn.as_table();
                const int64_t number = r["number"].value_or<int64_t>(0);
                const std::string name = r["name"].value_or("");
                entries.push_back({number, name,
                                   signatures ? Where(type, r["flags"].value_or<int64_t>(0))
                                              : "program files (built-in detection)"});
            }
        }
    }
    // Equal numbers are ordered by name, which keeps the output independent of the section order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.number != b.number ? a.number < b.number : a.name < b.name;
    });
    std::string text;
    char line[128];
    auto add = [&](const std::string& s) { text += s + "\r\n"; };
    add("Zorvo pattern set " + std::to_string(doc["version"].value_or<int64_t>(0)) +
        ": the viruses it knows");
    add("");
    add("Number  Name             Found in");
    add("------  ---------------  ------------------------------------------");
    for (const Entry& e : entries) {
        // The width 15 pads short names but does not cut long ones; snprintf ends an overlong row
        // at 127 characters.
        std::snprintf(line, sizeof line, "%6lld  %-15s  %s", static_cast<long long>(e.number),
                      e.name.c_str(), e.where.c_str());
        add(line);
    }
    add("");
    // Counts rows, so a name with both a file and a boot record counts twice.
    add(std::to_string(entries.size()) + " names in all.");
    // Binary mode keeps the CR LF pairs built above unchanged on any host.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        std::fprintf(stderr, "zrvo_vrslist: cannot write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
