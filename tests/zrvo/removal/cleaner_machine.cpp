// The cleaner's test machine.
#include "cleaner_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/pattern_file.h"
#include "engine/pattern_tables.h"
#include "platform/dos.h"
#include "tools/zrvoptn/pattern_source.h"

namespace fs = std::filesystem;
using namespace platform;

namespace cleaner_test {

std::string ShippedPatterns() {
    std::ifstream in(ZORVO_SHIPPED_PATTERNS);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The caller's text goes straight under the section heading, so it has to bring its own record
// headings. An empty argument leaves its whole section out rather than adding one with no records.
std::string RepairPatterns(std::string_view comRecords, std::string_view exeRecords) {
    std::string toml = R"(
version = 101

[[section]]
type = "file_signatures"

[[section.record]]
name = "Test.Any"
flags = 0x00
key = 0xE9
hops = 1
number = 1
signature = "54 65 73 74"
)";
    if (!comRecords.empty())
        toml += "\n[[section]]\ntype = \"com_repair\"\n" + std::string(comRecords);
    if (!exeRecords.empty())
        toml += "\n[[section]]\ntype = \"exe_repair\"\n" + std::string(exeRecords);
    return toml;
}

namespace {
// Three characters are dropped unchecked, so the path must be a full one with its drive:
// "C:\DIR\X.COM" becomes "DIR/X.COM".
std::string HostRelative(std::string_view dosPath) {
    std::string rel(dosPath.substr(3));  // after "C:\"
    std::replace(rel.begin(), rel.end(), '\\', '/');
    return rel;
}
}  // namespace

CleanerMachine::CleanerMachine(std::string_view patterns) {
    const std::vector<uint8_t> file = zrvoptn::CompilePatternSource(patterns, "test patterns");
    machine_.folder('C').Write("HVX$PTN.101",
                               {reinterpret_cast<const char*>(file.data()), file.size()});
    // Each test loads afresh: a smaller set after a larger one is not refused here.
    engine::MutableTables() = {};
    std::string pattern = "C:\\HVX$PTN.*";
    // EXPECT, because gtest's ASSERT cannot be used in a constructor; after a failed load the test
    // still runs on and reports further failures.
    EXPECT_EQ(engine::ReadPatternFile(engine::kLoadPatterns, pattern, engine::kMenuProgramSections),
              0);
}

CleanerMachine::~CleanerMachine() {
    // The engine's tables are not part of the machine and outlive it, so they are released and
    // then reset for the next test.
    engine::FreePatternTables();
    engine::MutableTables() = {};
}

void CleanerMachine::Put(std::string_view dosPath, const Bytes& bytes, bool readOnly) {
    machine_.folder('C').Write(HostRelative(dosPath),
                               {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    dos::Handle h = 0;
    ASSERT_EQ(dos::Open(dosPath, dos::kOpenRead, h), DosError::None) << dosPath;
    ASSERT_EQ(dos::SetFileStamp(h, kOldStamp), DosError::None);
    static_cast<void>(dos::Close(h));
    // The attribute comes last, so the date is set while the file is still writable and its handle
    // is closed.
    if (readOnly) {
        ASSERT_EQ(dos::SetAttributes(dosPath, kReadOnly), DosError::None);
    }
}

Bytes CleanerMachine::Get(std::string_view dosPath) const {
    const std::string s = machine_.folder('C').Read(HostRelative(dosPath));
    return Bytes(s.begin(), s.end());
}

bool CleanerMachine::Exists(std::string_view dosPath) const {
    uint8_t attributes = 0;
    return !Failed(dos::GetAttributes(dosPath, attributes));
}

DosStamp CleanerMachine::Stamp(std::string_view dosPath) const {
    DosStamp stamp;
    dos::Handle h = 0;
    if (Failed(dos::Open(dosPath, dos::kOpenRead, h)))
        return stamp;
    static_cast<void>(dos::GetFileStamp(h, stamp));
    static_cast<void>(dos::Close(h));
    return stamp;
}

std::vector<std::string> CleanerMachine::Files() const {
    std::vector<std::string> names;
    const fs::path root = machine_.folder('C').path();
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) {
            std::string rel = fs::relative(e.path(), root).generic_string();
            if (rel != "HVX$PTN.101")
                names.push_back(rel);
        }
    // The directory iterator promises no order, so the names are sorted to let tests compare whole
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes ComHost(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    // These bytes are MOV AH,4Ch and INT 21h. They stay even when size is below 4, so the shortest
    // host is 4 bytes long.
    Bytes b = {0xB4, 0x4C, 0xCD, 0x21};
    while (b.size() < size)
        b.push_back(static_cast<uint8_t>(rng()));
    return b;
}

Bytes ExeHost(size_t size, uint16_t relocations, uint32_t seed) {
    std::mt19937 rng(seed);
    // The random fill comes first and the header is written over it, so header words not set below
    // (12h and 1Ah) keep random values. The size must be at least 87, as the exit code ends at
    // byte 86.
    Bytes b(size);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    auto put = [&](size_t at, uint32_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    constexpr uint16_t kHeaderParagraphs = 4;
    b[0] = 'M';
    b[1] = 'Z';
    // Bytes in the last page, then pages rounded up: 3001 gives 441 and 6, that is 5 * 512 + 441.
    // An exact multiple such as 4608 gives 0 and 9, where 0 means a full last page.
    put(2, size % 512);
    put(4, (size + 511) / 512);
    put(6, relocations);
    put(8, kHeaderParagraphs);
    put(0x0A, 0x20);
    put(0x0C, 0xFFFF);
    // The stack segment starts at the image's last whole paragraph, 371 for a size of 6000. SP of
    // 200h matches the 20h extra paragraphs asked for at 0Ah.
    put(0x0E, (size - kHeaderParagraphs * 16) / 16);
    put(0x10, 0x200);
    put(0x14, 0x0003);
    put(0x16, 0x0001);
    put(0x18, 0x1C);
    // The table starts at 1Ch and the header ends at 40h, so at most 9 entries fit; more would run
    // into the image. Entry 1 is 0009:0002, image offset 92h, and the first is at 80h, clear of
    // the exit code.
    for (uint16_t i = 0; i < relocations; ++i) {
        put(0x1C + 4u * i, (2u * i) % 16);
        put(0x1E + 4u * i, 8u + i);
    }
    const uint8_t exit[] = {0xB4, 0x4C, 0xCD, 0x21};
    // CS:IP is 0001:0003, image offset 13h, so the exit code must lie there, at file offset 53h.
    std::copy(std::begin(exit), std::end(exit), b.begin() + kHeaderParagraphs * 16 + 0x13);
    return b;
}

}  // namespace cleaner_test
