// The shipped pattern set with the real scanner: ZRVOSCAN finds every file
// specimen, plain and packed, with its number's name; the partition and boot
// specimens of a hard disk; and a memory specimen in the top 80 KB.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "disk_images.h"
#include "engine/engine.h"
#include "engine/pattern_file.h"
#include "engine/pattern_tables.h"
#include "platform/memory.h"
#include "scan_machine.h"
#include "test_hosts.h"
#include "tests/support/test_machine.h"
#include "tools/packers/encoders.h"
#include "tools/zrvoptn/pattern_source.h"
#include "tools/zrvospec/specimens.h"

namespace {

namespace sp = tools::specimens;
namespace pk = tools::packers;
using zrvoscan_test::RunResult;
using zrvoscan_test::ScanMachine;

// Opened as binary so that CR and LF reach the comparisons unchanged. A file that cannot be opened
// gives an empty string, so a wrong path shows up later, as a failed compile or comparison.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Golden files beside this test: the two characters "\r" and "\a" stand for CR
// and BEL, a line break for LF.
std::string Golden(const std::string& name) {
    const std::string text = ReadText(ZORVO_SOURCE_DIR "/tests/tools/zrvospec/golden/" + name);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only these two escapes are decoded. A backslash before another character, or at the very
        // end, is kept, so a path such as C:\X passes through as it stands.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'a')) {
            out += text[i + 1] == 'r' ? '\r' : '\a';
            // Steps over the letter as well, which would otherwise be copied after the decoded
            // character.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Each machine gets the readable source text as it is now, so an edit to the pattern file reaches
// these tests without another step. Call it before Run.
void UseShippedSet(ScanMachine& m) {
    m.WritePatterns(ReadText(ZORVO_SOURCE_DIR "/patterns/zorvo.toml"));
}

// The compiled set as the menu program loads it: every table it asks for, the
// four key byte groups, the two memory lists; and the compiler's dump of the
// file compiles back to the same bytes.
TEST(ShippedSet, LoadsWithTheTablesItWasWrittenFor) {
    const std::vector<uint8_t> bytes = zrvoptn::CompilePatternSource(
        ReadText(ZORVO_SOURCE_DIR "/patterns/zorvo.toml"), "zorvo.toml");
    // Compares whole byte vectors, so the dump must carry everything the compiler needs, record
    // order included.
    EXPECT_EQ(zrvoptn::CompilePatternSource(zrvoptn::DumpPatternFile(bytes, 101), "dump"), bytes);

    zorvo::testing::TestMachine machine;
    machine.folder('C').Write("HVX$PTN.101",
                              {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    // The tables are global to the engine. The test empties them before loading and frees and
    // empties them at the end, so that neither earlier nor later tests in the process share its
    // records.
    engine::MutableTables() = {};
    std::string pattern = "C:\\hvx$ptn.*";
    ASSERT_EQ(engine::ReadPatternFile(engine::kLoadPatterns, pattern, engine::kMenuProgramSections),
              0);
    // The call takes the wildcard by reference and replaces it with the name it found, here with
    // the extension 101.
    EXPECT_EQ(pattern, "C:\\hvx$ptn.101");
    const engine::PatternTables& t = engine::Tables();
    // One expected count per slot, in slot order; slot 4 must stay empty. Adding or removing a
    // record in the shipped source means changing the matching count here.
    const uint16_t counts[engine::kTableSlots] = {41, 3, 15, 4, 0, 29, 7};
    for (size_t i = 0; i < engine::kTableSlots; ++i)
        EXPECT_EQ(t.slots[i].count, counts[i]) << "slot " << i;
    std::vector<uint8_t> keys;
    // Collected in index order and compared as a vector, so both the order of the key bytes and
    // the absence of a repeated group are checked.
    for (const engine::KeyIndexEntry& e : t.KeyIndex())
        keys.push_back(e.keyByte);
    EXPECT_EQ(keys, (std::vector<uint8_t>{0x0E, 0xE8, 0xE9, 0xEB}));
    EXPECT_EQ(std::vector<uint16_t>(t.BootMemoryList().begin(), t.BootMemoryList().end()),
              std::vector<uint16_t>{2});
    EXPECT_EQ(std::vector<uint16_t>(t.FileMemoryList().begin(), t.FileMemoryList().end()),
              std::vector<uint16_t>{14});
    // The total leaves out slot 3 with its 4 entries: 41 + 3 + 15 + 29 + 7 is 95, while all the
    // slots together hold 99.
    EXPECT_EQ(t.installedTotal, 41u + 3 + 15 + 29 + 7);
    engine::FreePatternTables();
    engine::MutableTables() = {};
}

// The engine's own file scan, for every file specimen around every test host,
// plain and packed by each packer that takes it: the number and name of the
// plain specimen, with the packer kind.
TEST(ShippedSet, TheEngineFindsEverySpecimenAroundEveryHostPlainAndPacked) {
    const std::vector<uint8_t> patterns = zrvoptn::CompilePatternSource(
        ReadText(ZORVO_SOURCE_DIR "/patterns/zorvo.toml"), "zorvo.toml");
    zorvo::testing::TestMachine machine;
    // Writes to the machine's drive C. The loops below reuse the one name X.PRG, so each scan must
    // see the bytes written just before it.
    auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        machine.folder('C').Write(name,
                                  {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    };
    put("HVX$PTN.101", patterns);
    engine::MutableTables() = {};
    std::string pattern = "C:\\hvx$ptn.*";
    ASSERT_EQ(engine::ReadPatternFile(engine::kLoadPatterns, pattern, 0x0F), 0);
    struct Kind {
        std::optional<pk::Packer> packer;
        uint8_t kind;
    };
    // Pairs each packer with the kind code that ScanFile must report for its output. The entry
    // without a packer is the plain specimen.
    const Kind kinds[] = {{std::nullopt, engine::kPlain},
                          {pk::Packer::kPklite, engine::kPklite},
                          {pk::Packer::kLzexe, engine::kLzexe},
                          {pk::Packer::kZ1, engine::kZ1},
                          {pk::Packer::kZ2, engine::kZ2}};
    int scanned = 0;
    for (const sp::SpecimenInfo& s : sp::Specimens()) {
        // Sector and memory specimens are not built around a host program, so they have no place
        // in this loop.
        if (s.kind != sp::SpecimenKind::kFile && s.kind != sp::SpecimenKind::kBuiltin)
            continue;
        for (const test_hosts::Host& host : test_hosts::Hosts(s.exeType)) {
            // A specimen can need a host of a certain size; a smaller one is passed over rather
            // than counted as a failure.
            if (host.bytes.size() < sp::HostNeedsOf(s.name).minimum)
                continue;
            const std::vector<uint8_t> plain =
                sp::MakeSpecimen(s.name, std::span<const uint8_t>(host.bytes));
            // An empty result is how MakeSpecimen reports a refusal. Packing or scanning it would
            // only hide the cause.
            ASSERT_FALSE(plain.empty());
            for (const Kind& k : kinds) {
                const std::vector<uint8_t> file = k.packer ? pk::Pack(*k.packer, plain) : plain;
                if (file.empty())
                    continue;  // this packer does not take this kind of program
                // Not in packed files: the wrapper check looks at the file itself,
                // and the length window of 5011 and 5012 at the packed file's length.
                if (k.packer && (s.name == "Spec.Wrapped" || s.name == "Spec.Det5011" ||
                                 s.name == "Spec.Det5012"))
                    continue;
                SCOPED_TRACE(std::string(s.name) + " around the " + host.label +
                             " with packer kind " + std::to_string(k.kind));
                put("X.PRG", file);
                // Both outputs are declared anew for every scan, so a name or kind left from the
                // previous file cannot satisfy the checks.
                engine::VirusName name{};
                uint8_t packerKind = 0xFF;
                EXPECT_EQ(engine::ScanFile("C:\\X.PRG", name, packerKind), s.number);
                // The expected text is `reported`, not the specimen's own name, because the two
                // can differ.
                EXPECT_EQ(std::string(name.data()), std::string(s.reported));
                EXPECT_EQ(packerKind, k.kind);
                ++scanned;
            }
        }
    }
    // Guards against the test passing without work: the skips above could otherwise leave next to
    // nothing to scan.
    EXPECT_GT(scanned, 200);
    engine::FreePatternTables();
    engine::MutableTables() = {};
}

// SPEC.COMJUMP -> COMJUMP.COM
std::string DosName(const sp::SpecimenInfo& s) {
    // Drops the five characters of "Spec." and keeps at most eight, the DOS limit for a base name,
    // so Spec.ExePrepend becomes EXEPREPE. Specimens of one type must therefore differ within
    // their first eight letters, or one file would replace the other.
    std::string base(s.name.substr(5, 8));
    for (char& c : base)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base + (s.exeType ? ".EXE" : ".COM");
}

TEST(ShippedSet, ZrvoscanFindsEveryFileSpecimenPlainAndPacked) {
    ScanMachine m;
    UseShippedSet(m);
    // Called without a host here, unlike in the engine test above, so each specimen appears once
    // and the golden output stays fixed.
    for (const sp::SpecimenInfo& s : sp::Specimens())
        if (s.kind == sp::SpecimenKind::kFile || s.kind == sp::SpecimenKind::kBuiltin)
            m.WriteFile('C', DosName(s), sp::MakeSpecimen(s.name));
    struct Packed {
        const char* name;
        pk::Packer packer;
        const char* dosName;
    };
    // A sample rather than every combination: each of the four packers occurs, and PKLITE with
    // both program types.
    const Packed packed[] = {
        {"Spec.ComJump", pk::Packer::kPklite, "PACKED\\PKLITE.COM"},
        {"Spec.RuleC", pk::Packer::kZ1, "PACKED\\Z1.COM"},
        {"Spec.Det5009", pk::Packer::kZ2, "PACKED\\Z2.COM"},
        {"Spec.ExeAppend", pk::Packer::kPklite, "PACKED\\PKLITE.EXE"},
        {"Spec.ExePrepend", pk::Packer::kLzexe, "PACKED\\LZEXE.EXE"},
    };
    for (const Packed& p : packed) {
        const std::vector<uint8_t> file = pk::Pack(p.packer, sp::MakeSpecimen(p.name));
        ASSERT_FALSE(file.empty()) << p.name;
        m.WriteFile('C', p.dosName, file);
    }
    // The two hosts go in without a specimen, so the golden output also fixes what the run says
    // about unchanged programs.
    m.WriteFile('C', "HOST.COM", sp::BuiltinComHost());
    m.WriteFile('C', "HOST.EXE", sp::BuiltinExeHost());
    // One run covers all the files. Status 253 belongs to this outcome; the memory test below
    // expects 254 instead.
    const RunResult r = m.Run("C: /S /NM /NB");
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(r.out, Golden("file_specimens.txt"));
}

TEST(ShippedSet, PartitionAndBootSpecimensOfAHardDiskAreBothAnnounced) {
    ScanMachine m;
    UseShippedSet(m);
    std::vector<uint8_t> disk = zrvoscan_test::HardDiskImage("SPECIMENS", 0x1A2B3C4D);
    for (auto [name, lba] :
         {std::pair{"Spec.Mbr", 0u}, std::pair{"Spec.Boot", zrvoscan_test::kPartitionStart}}) {
        // The span points into `disk`, so the specimen is written into the image in place, before
        // the image is attached.
        std::span<uint8_t, 512> sector(disk.data() + size_t{lba} * 512, 512);
        ASSERT_TRUE(sp::WriteSectorSpecimen(name, sector));
    }
    m.AttachImage('C', disk, 1);
    const RunResult r = m.Run("C: /NM", "SPACE SPACE");
    // The status stays 0 although both sectors carry specimens, so the golden text is what proves
    // that they were announced.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Golden("boot_specimens.txt"));
}

// The data of the first memory block of the machine's chain that the memory
// check examines (more than 32 paragraphs).
uint32_t FirstExaminedBlock() {
    const std::span<const uint8_t> memory = platform::memory::View();
    auto word = [&](uint32_t at) {
        return static_cast<uint16_t>(memory[at] | (memory[at + 1] << 8));
    };
    // DOS keeps the segment of the first memory control block in the word just before the List of
    // Lists; the shift by 4 turns the segment into a linear address.
    uint32_t mcb = uint32_t{word(platform::memory::ListOfLists().Linear() - 2)} << 4;
    // 'M' marks a block that has another after it. The walk stops at the block marked as last
    // without looking at its size.
    while (memory[mcb] == 'M') {
        const uint16_t size = word(mcb + 3);
        // The size counts paragraphs of 16 bytes without the header, and the data starts one
        // paragraph after the header.
        if (size > 32)
            return mcb + 16;
        // The next header lies size + 1 paragraphs on, the extra one being this block's own
        // header: a size of 32 moves the address by 33 * 16 = 528 bytes.
        mcb += (uint32_t{size} + 1) << 4;
    }
    // Records the failure without leaving the function, which returns a value and so cannot use a
    // fatal assertion.
    ADD_FAILURE() << "no memory block above 32 paragraphs";
    return 0;
}

TEST(ShippedSet, MemorySpecimensInABlockOrTheTop80KbEndTheRun) {
    struct Case {
        const char* name;
        bool inBlock;
        const char* golden;
    };
    // Spec.MemBoot is placed both at the top and inside a block, each with its own golden text,
    // because the place where it is found changes the output.
    const Case cases[] = {{"Spec.MemFile", false, "MemFile.txt"},
                          {"Spec.MemBoot", false, "MemBoot.txt"},
                          {"Spec.MemBoot", true, "MemBoot_block.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        ScanMachine m;
        UseShippedSet(m);
        // An ASSERT that fails inside the callback leaves only the callback, so the status and
        // output checks after Run are still made.
        const RunResult r = m.Run("C:", "ENTER", [&] {
            // 0x9F000 is 4 KB below the 640 KB line at 0xA0000, and so inside the top 80 KB, which
            // begin at 0x8C000.
            const uint32_t at = c.inBlock ? FirstExaminedBlock() : 0x9F000;
            ASSERT_TRUE(sp::PlaceMemorySpecimen(c.name, platform::memory::MutableView(), at));
        });
        EXPECT_EQ(r.status, 254);
        EXPECT_EQ(r.out, Golden(c.golden));
    }
}

// Programs with every start the set's stubs use, over random code and data:
// the real scanner finds none of them.
TEST(ShippedSet, GeneratedCleanProgramsAreNotFound) {
    ScanMachine m;
    UseShippedSet(m);
    // The fixed seed gives the same files in every run, so a failure can be repeated. Adding,
    // removing or moving a call to rng changes every file generated after it.
    std::mt19937 rng(1992);
    const std::vector<std::vector<uint8_t>> starts = {{0xE9},
                                                      {0xE8},
                                                      {0xEB},
                                                      {0x0E, 0x1F},
                                                      {0xB8},
                                                      {0x0E, 0xB8},
                                                      {0x2E, 0x8B, 0x1E},
                                                      {0x73},
                                                      {0x50, 0x31, 0xC0, 0xE8},
                                                      {0x55, 0x8B, 0xEC},
                                                      {0xFC},
                                                      {0xB4, 0xE9},
                                                      {0x90, 0x90, 0xE9},
                                                      {0x0E, 0x07, 0xE8},
                                                      {0x0E, 0x8C, 0xC8, 0x05}};
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        const bool exe = i % 3 == 2;
        std::vector<uint8_t> f = exe ? sp::BuiltinExeHost() : sp::BuiltinComHost();
        f.resize(f.size() + rng() % 6000);
        // Random bytes replace a COM host from its first byte, but leave the first 32 bytes of an
        // EXE host alone so that its header stays valid.
        for (size_t k = exe ? 32 : 0; k < f.size(); ++k)
            f[k] = static_cast<uint8_t>(rng());
        if (exe) {
            // The header must describe the new length. For 1000 bytes the last page holds 1000 %
            // 512 = 488, stored as E8 01, and the page count is (1000 + 511) / 512 = 2. That count
            // is written as one byte with a zero above it.
            f[2] = static_cast<uint8_t>(f.size() % 512);
            f[3] = static_cast<uint8_t>((f.size() % 512) >> 8);
            f[4] = static_cast<uint8_t>((f.size() + 511) / 512);
            f[5] = 0;
        }
        const auto& start = starts[rng() % starts.size()];
        // Goes in after the random fill, which would otherwise overwrite it.
        std::copy(start.begin(), start.end(), f.begin() + (exe ? 32 : 0));
        char name[16];
        std::snprintf(name, sizeof name, "GEN%04d.%s", i, exe ? "EXE" : "COM");
        m.WriteFile('C', name, f);
    }
    const RunResult r = m.Run("C: /NM /NB");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Golden("clean_programs.txt"));
}

}  // namespace
