// The specimens against the shipped pattern source: each is found with its
// number and name by the tests' own scanner, each repairable one is restored
// by its repair record, and generated clean programs are not found.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "reference_set.h"
#include "test_hosts.h"
#include "tools/zrvospec/specimens.h"

namespace {

namespace sp = tools::specimens;
using Bytes = std::vector<uint8_t>;

// The source is parsed at the first call and shared by all the tests here; the const reference
// keeps one test from changing it for the next.
const reference::PatternSet& Set() {
    static const reference::PatternSet set =
        reference::LoadPatternSource(ZORVO_SOURCE_DIR "/patterns/zorvo.toml");
    return set;
}

using test_hosts::Host;
using test_hosts::Hosts;

// True for the specimens that are built around a host program. Those for sectors and memory have
// their own tests below.
bool IsFileSpecimen(const sp::SpecimenInfo& s) {
    return s.kind == sp::SpecimenKind::kFile || s.kind == sp::SpecimenKind::kBuiltin;
}

// Uses the tests' own scanner, so a failure here points at the specimen or the pattern source and
// not at the engine.
TEST(Specimens, EveryFileSpecimenIsFoundWithItsNumberAndName) {
    for (const sp::SpecimenInfo& s : sp::Specimens()) {
        if (!IsFileSpecimen(s))
            continue;
        for (const Host& host : Hosts(s.exeType)) {
            if (host.bytes.size() < sp::HostNeedsOf(s.name).minimum)
                continue;
            SCOPED_TRACE(std::string(s.name) + " around the " + host.label);
            std::string error;
            const Bytes file =
                sp::MakeSpecimen(s.name, std::span<const uint8_t>(host.bytes), &error);
            // The reason is filled in by MakeSpecimen and shown with the failure, since an empty
            // result alone does not tell why the host was refused.
            ASSERT_FALSE(file.empty()) << error;
            const reference::Found f = reference::ScanFileBytes(Set(), file);
            EXPECT_EQ(f.number, s.number);
            EXPECT_EQ(f.name, std::string(s.reported));
        }
    }
}

// The control for the test above: if a host matched by itself, finding a specimen around it would
// prove nothing. Number 0 means that nothing was found.
TEST(Specimens, HostsAloneAreClean) {
    for (bool exe : {false, true})
        for (const Host& host : Hosts(exe)) {
            SCOPED_TRACE(host.label);
            EXPECT_EQ(reference::ScanFileBytes(Set(), host.bytes).number, 0);
        }
}

// Plausible program starts (including every stub kind the set knows) over
// random code and data: none of them may match by chance.
TEST(Specimens, GeneratedCleanProgramsAreNotFound) {
    // Seeded with a constant, so "generated file 17" names the same bytes in every run as long as
    // the order of the rng calls below is kept.
    std::mt19937 rng(20261222);
    const std::vector<Bytes> starts = {{0xE9},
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
                                       {0xFA, 0xE9},
                                       {0x90, 0x90, 0xE9},
                                       {0x0E, 0x07, 0xE8},
                                       {0xB4, 0x09, 0xBA}};
    int files = 0;
    for (int i = 0; i < 400; ++i) {
        const bool exe = i % 3 == 2;
        // Sizes run from 200 to 7199 bytes, so even the smallest EXE has room for a start at
        // offset 83.
        const size_t size = 200 + rng() % 7000;
        Bytes f = exe ? test_hosts::ExeHost(size, rng()) : test_hosts::ComHost(size, rng());
        const Bytes& start = starts[rng() % starts.size()];
        // A COM program starts at its first byte; in the EXE host the start goes to file offset 64
        // + 0x13 = 83. Writing it elsewhere would leave the host's own start in place and test
        // nothing new.
        const size_t entry = exe ? 64 + 0x13 : 0;
        std::copy(start.begin(), start.end(), f.begin() + entry);
        SCOPED_TRACE("generated file " + std::to_string(i));
        EXPECT_EQ(reference::ScanFileBytes(Set(), f).number, 0);
        ++files;
    }
    EXPECT_EQ(files, 400);
}

// The repair record (or the dedicated routine) turns each repairable
// specimen back into its host: byte for byte around the built-in hosts,
// and with at most the zero bytes that aligned the body around other hosts.
TEST(Specimens, RepairableSpecimensAreRestoredToTheirHost) {
    for (const sp::SpecimenInfo& s : sp::Specimens()) {
        if (!s.repairable)
            continue;
        for (const Host& host : Hosts(s.exeType)) {
            if (host.bytes.size() < 768 && s.number != 150)
                continue;  // the generic repair refuses files below its start block
            if (host.bytes.size() < sp::HostNeedsOf(s.name).minimum)
                continue;
            SCOPED_TRACE(std::string(s.name) + " around the " + host.label);
            Bytes file = sp::MakeSpecimen(s.name, std::span<const uint8_t>(host.bytes));
            ASSERT_FALSE(file.empty());
            // Number 150 is restored by its dedicated routine, which works without the repair
            // records and is therefore also tried on hosts below 768 bytes.
            if (s.number == 150) {
                ASSERT_TRUE(reference::CleanVirus150(file));
            } else {
                ASSERT_EQ(reference::RepairInfectedCopy(Set(), file, s.number), 0);
            }
            // The repaired file may be up to 15 bytes longer than the host, which is the most that
            // aligning to 16 can add. A shorter file would have lost host bytes.
            ASSERT_GE(file.size(), host.bytes.size());
            ASSERT_LT(file.size(), host.bytes.size() + 16);
            Bytes expected = host.bytes;
            // Pads the expected host with zeros to the repaired length: a 1000-byte host that
            // comes back as 1008 bytes must end in exactly 8 zeros.
            expected.resize(file.size(), 0);
            // If the length did not change, the host's own size fields must come back untouched.
            // Otherwise they are recomputed: 1008 bytes give 1008 % 512 = 496 in the last page and
            // (1008 + 511) / 512 = 2 pages.
            if (s.exeType && file.size() != host.bytes.size()) {
                // The size fields then describe the aligned length.
                test_hosts::PutW(expected, 2, static_cast<uint16_t>(file.size() % 512));
                test_hosts::PutW(expected, 4, static_cast<uint16_t>((file.size() + 511) / 512));
            }
            EXPECT_EQ(file, expected);
            // Equality with the host is not quite enough when padding was added, so the result is
            // scanned again and must match no pattern.
            EXPECT_EQ(reference::ScanFileBytes(Set(), file).number, 0);
        }
    }
}

TEST(Specimens, TheSetNamesEveryBuiltinDetectionAndEveryRecordHasASpecimen) {
    std::set<uint16_t> names;
    for (const auto& [number, name] : Set().names)
        names.insert(number);
    // Both ends are included, so fifteen numbers must have a name. A set is enough because only
    // their presence matters.
    for (uint16_t n = 5000; n <= 5014; ++n)
        EXPECT_TRUE(names.count(n)) << n;
    std::set<std::string> specimenNames;
    for (const sp::SpecimenInfo& s : sp::Specimens())
        specimenNames.insert(std::string(s.name));
    // Checks one direction, from record to specimen: a signature added to the file or boot section
    // needs a specimen of the same name, and must be 15 bytes long.
    for (const auto* table : {&Set().file, &Set().boot})
        for (const reference::Signature& r : *table) {
            EXPECT_TRUE(specimenNames.count(r.name)) << r.name;
            EXPECT_EQ(r.bytes.size(), 15u) << r.name;
        }
    // Must change together with the set's version.
    EXPECT_EQ(Set().version, 101);
}

// A FAT12 diskette boot sector and a partition record as a formatter writes them.
std::array<uint8_t, 512> DisketteBootSector() {
    std::array<uint8_t, 512> s{};
    const uint8_t head[] = {0xEB, 0x3C, 0x90, 'M',  'K',  'F',  'S',  '.',  'F',  'A',
                            'T',  0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0xE0, 0x00, 0x40,
                            0x0B, 0xF0, 0x09, 0x00, 0x12, 0x00, 0x02, 0x00};
    std::copy(std::begin(head), std::end(head), s.begin());
    s[0x26] = 0x29;  // extended boot signature, serial, label, "FAT12   "
    const char label[] = "\x1A\x2B\x3C\x4DNO NAME    FAT12   ";
    // Copies 4 + 11 + 8 = 23 bytes and leaves out the literal's closing zero. They fill 0x27 to
    // 0x3D and so end right where the code area begins.
    std::copy(label, label + 4 + 11 + 8, s.begin() + 0x27);
    // Fills the code area from 0x3E up to the two closing bytes, 448 in all, so that it is neither
    // empty nor like a specimen.
    for (size_t i = 0x3E; i < 0x1FE; ++i)
        s[i] = 0xF4;
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
    return s;
}

std::array<uint8_t, 512> PartitionRecord() {
    std::array<uint8_t, 512> s{};
    // Everything below 0x1B8 is boot code, which a specimen may replace; the bytes from there on
    // are what the sector test requires to stay.
    for (size_t i = 0; i < 0x1B8; ++i)
        s[i] = 0xCC;
    const uint8_t entry[16] = {0x80, 0x01, 0x01, 0x00, 0x06, 0x0F, 0x3F, 0xFF,
                               0x3F, 0x00, 0x00, 0x00, 0xC1, 0xFF, 0x03, 0x00};
    s[0x1B8] = 0x12;
    // Only the first of the four 16-byte partition entries is filled; the other three stay zero up
    // to 0x1FE.
    std::copy(std::begin(entry), std::end(entry), s.begin() + 0x1BE);
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
    return s;
}

TEST(Specimens, SectorSpecimensMatchAndKeepTheDiskReadable) {
    struct Case {
        const char* name;
        std::array<uint8_t, 512> sector;
        size_t keepFrom, keepTo;  // the bytes that must stay as they were
    };
    // The kept range of a boot sector is 3 to 0x3D, which leaves the jump before it free to
    // change. The partition record is kept from 0x1B8 to its end.
    const Case cases[] = {{"Spec.Boot", DisketteBootSector(), 3, 0x3E},
                          {"Spec.MemBoot", DisketteBootSector(), 3, 0x3E},
                          {"Spec.Mbr", PartitionRecord(), 0x1B8, 0x200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sector must be clean beforehand, or the match after writing could come from the
        // template.
        EXPECT_EQ(reference::ScanBootSector(Set(), c.sector).number, 0);
        std::array<uint8_t, 512> s = c.sector;
        std::string error;
        ASSERT_TRUE(sp::WriteSectorSpecimen(c.name, s, &error)) << error;
        const reference::Found f = reference::ScanBootSector(Set(), s);
        EXPECT_EQ(f.number, sp::FindSpecimen(c.name)->number);
        EXPECT_EQ(f.name, c.name);
        // The range is half open: keepTo is the first byte that may change.
        EXPECT_TRUE(std::equal(s.begin() + c.keepFrom, s.begin() + c.keepTo,
                               c.sector.begin() + c.keepFrom));
        // Checked apart from the range, because for the boot sectors these two bytes lie outside
        // it.
        EXPECT_EQ(s[0x1FE], 0x55);
        EXPECT_EQ(s[0x1FF], 0xAA);
    }
    std::array<uint8_t, 512> s{};
    // A file specimen has no sector form, so the request must be refused.
    EXPECT_FALSE(sp::WriteSectorSpecimen("Spec.ComJump", s));
}

TEST(Specimens, MemorySpecimensAreFoundWhereTheyArePlaced) {
    struct Case {
        const char* name;
        const char* reported;
        uint16_t number;
    };
    // A boot pattern found in memory is reported with a "*" after its name, while the sector test
    // expects the same specimen without it.
    for (const Case& c : {Case{"Spec.MemFile", "Spec.MemFile", 1040},
                          Case{"Spec.MemBoot", "Spec.MemBoot*", 2003}}) {
        SCOPED_TRACE(c.name);
        // The full 1 MB real-mode address space, so that linear addresses serve directly as
        // indexes.
        Bytes memory(0x100000, 0);
        std::string error;
        ASSERT_TRUE(sp::PlaceMemorySpecimen(c.name, memory, 0x23450, &error)) << error;
        // A block starting a little before it, and a window that misses it.
        const reference::Found f = reference::ScanMemory(Set(), memory, 0x23000, 0x1000);
        EXPECT_EQ(f.number, c.number);
        EXPECT_EQ(f.name, c.reported);
        // The second window opens at 0x24000, 0xBB0 bytes after the place where the specimen
        // starts, so it must not be found there.
        EXPECT_EQ(reference::ScanMemory(Set(), memory, 0x24000, 0x1000).number, 0);
    }
    Bytes memory(0x100000, 0);
    // Three refusals: a specimen that is not for memory, an address that is not a multiple of 16,
    // and one that leaves only 16 bytes before the end of the 1 MB.
    EXPECT_FALSE(sp::PlaceMemorySpecimen("Spec.ComJump", memory, 0x1000));
    EXPECT_FALSE(sp::PlaceMemorySpecimen("Spec.MemFile", memory, 0x1008));
    EXPECT_FALSE(sp::PlaceMemorySpecimen("Spec.MemFile", memory, 0xFFFF0));
}

TEST(Specimens, BadRequestsAreRefusedWithAReason) {
    struct Case {
        const char* name;
        Bytes host;
        const char* error;
    };
    const Case cases[] = {
        {"Spec.Nothing", {}, "unknown specimen: Spec.Nothing"},
        {"Spec.Boot", {}, "Spec.Boot is a sector specimen: use the boot verb"},
        {"Spec.ExeAppend", sp::BuiltinComHost(), "Spec.ExeAppend needs an EXE-type host"},
        {"Spec.ComJump", sp::BuiltinExeHost(), "Spec.ComJump needs a COM-type host"},
        {"Spec.ComJump", Bytes(8, 0x90), "the host must hold at least 16 bytes"},
        {"Spec.ComJump", Bytes(0xFF00, 0x90), "the host is too large for a COM specimen"},
    };
    for (const Case& c : cases) {
        std::string error;
        // An empty host in the table stands for passing none, so the first two cases are refused
        // for their name alone and not for the size of a host.
        const auto host = c.host.empty() && std::string(c.name) != "Spec.ComJump"
                              ? std::nullopt
                              : std::optional<std::span<const uint8_t>>(c.host);
        // A refusal has two parts, an empty result and an exact text, and callers such as the
        // command line depend on both.
        EXPECT_TRUE(sp::MakeSpecimen(c.name, host, &error).empty()) << c.name;
        EXPECT_EQ(error, c.error);
    }
}

// The command line writes what the library makes.
std::string RunZrvospec(const std::string& args) {
    // The line goes through the shell, so arguments are split at spaces and paths must not contain
    // any. Error output is merged into the same pipe to be compared too.
    const std::string command = std::string(ZRVOSPEC_PATH) + " " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    // pclose gives a wait status, from which the exit code is taken. Appending it to the output
    // lets one comparison check both, as in "[status 0]" for a silent success.
    const int status = pclose(p);
    return out + "[status " + std::to_string(WEXITSTATUS(status)) + "]";
}

// A file that is missing reads as empty, so an output that the tool failed to write shows up as a
// difference.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const Bytes& b) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the tool is started on it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST(ZrvospecCommand, MakeBootAndMemoryWriteTheSpecimens) {
    const std::string dir = testing::TempDir();
    const std::string host = dir + "zrvospec_host.com", out = dir + "zrvospec_out.com";
    WriteAll(host, test_hosts::ComHost(2000, 9));
    EXPECT_EQ(RunZrvospec("make Spec.RuleC --host " + host + " -o " + out), "[status 0]");
    // The host is generated a second time here, which works because ComHost gives the same bytes
    // for the same size and seed.
    EXPECT_EQ(ReadAll(out), sp::MakeSpecimen("Spec.RuleC", test_hosts::ComHost(2000, 9)));
    EXPECT_EQ(RunZrvospec("make Spec.ExeAppend -o " + out), "[status 0]");
    EXPECT_EQ(ReadAll(out), sp::MakeSpecimen("Spec.ExeAppend"));

    // A hard disk: partition record in sector 0, the partition's boot sector at 63.
    const std::string image = dir + "zrvospec_hd.img";
    // 64 sectors are the smallest image that holds sector 63, whose data starts at byte 63 * 512 =
    // 32256.
    Bytes disk(64 * 512, 0);
    const auto mbr = PartitionRecord();
    const auto boot = DisketteBootSector();
    std::copy(mbr.begin(), mbr.end(), disk.begin());
    std::copy(boot.begin(), boot.end(), disk.begin() + 63 * 512);
    WriteAll(image, disk);
    // Both commands change the same image, and the checks come after the second, so writing the
    // boot sector must not undo the partition specimen. No sector number is passed on the command
    // line.
    EXPECT_EQ(RunZrvospec("boot Spec.Mbr " + image), "[status 0]");
    EXPECT_EQ(RunZrvospec("boot Spec.Boot " + image), "[status 0]");
    disk = ReadAll(image);
    EXPECT_EQ(
        reference::ScanBootSector(Set(), std::span<const uint8_t, 512>(disk.data(), 512)).name,
        "Spec.Mbr");
    EXPECT_EQ(
        reference::ScanBootSector(Set(), std::span<const uint8_t, 512>(disk.data() + 63 * 512, 512))
            .name,
        "Spec.Boot");

    const std::string dump = dir + "zrvospec_mem.bin";
    WriteAll(dump, Bytes(0x100000, 0));
    EXPECT_EQ(RunZrvospec("memory Spec.MemBoot " + dump + " --at 0x9F000"), "[status 0]");
    // The scanned window begins exactly at the address given to --at, so a specimen written lower
    // down would be missed.
    EXPECT_EQ(reference::ScanMemory(Set(), ReadAll(dump), 0x9F000, 0x400).name, "Spec.MemBoot*");
}

TEST(ZrvospecCommand, ListNamesEverySpecimen) {
    std::ifstream in(ZORVO_SOURCE_DIR "/tests/tools/zrvospec/golden/list.txt", std::ios::binary);
    // The golden list is compared byte for byte, so a new or renamed specimen needs an update of
    // that file.
    const std::string expected(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(RunZrvospec("list"), expected + "[status 0]");
}

TEST(ZrvospecCommand, BootWritesSectorZeroOfADiskette) {
    const std::string image = testing::TempDir() + "zrvospec_fd.img";
    Bytes disk(4 * 512, 0);
    const auto boot = DisketteBootSector();
    std::copy(boot.begin(), boot.end(), disk.begin());
    WriteAll(image, disk);
    EXPECT_EQ(RunZrvospec("boot Spec.MemBoot " + image), "[status 0]");
    // The sector ends in the same two bytes as a partition record, yet the tool must refuse it.
    // The image is read only after this, so the check below also shows that the refusal left the
    // first specimen in place.
    EXPECT_EQ(RunZrvospec("boot Spec.Mbr " + image),
              "zrvospec: " + image + " has no partition record in sector 0\n[status 2]");
    disk = ReadAll(image);
    EXPECT_EQ(
        reference::ScanBootSector(Set(), std::span<const uint8_t, 512>(disk.data(), 512)).name,
        "Spec.MemBoot");
    // The three sectors after the boot sector must still be zero.
    EXPECT_TRUE(std::equal(disk.begin() + 512, disk.end(), Bytes(3 * 512, 0).begin()));
}

TEST(ZrvospecCommand, ErrorsNameTheFault) {
    const std::string dir = testing::TempDir();
    // Refused requests end with status 2 and a reason; a command line that is not understood ends
    // with 64 and the usage text.
    EXPECT_EQ(RunZrvospec("make Spec.Nothing -o " + dir + "x"),
              "zrvospec: unknown specimen: Spec.Nothing\n[status 2]");
    EXPECT_EQ(RunZrvospec("boot Spec.ComJump " + dir + "x"),
              "zrvospec: Spec.ComJump is not a boot or partition specimen\n[status 2]");
    EXPECT_EQ(RunZrvospec("make Spec.ComJump --host " + dir + "missing.com -o " + dir + "x"),
              "zrvospec: cannot read the host " + dir + "missing.com\n[status 2]");
    const std::string usage = RunZrvospec("frobnicate");
    // Only the first 22 characters and the 11 of "[status 64]" are fixed, so the rest of the usage
    // text can change without touching this test.
    EXPECT_EQ(usage.substr(0, 22), "usage: zrvospec list\n ");
    EXPECT_EQ(usage.substr(usage.size() - 11), "[status 64]");
}

}  // namespace
