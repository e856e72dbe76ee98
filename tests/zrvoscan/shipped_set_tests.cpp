// ZRVOSCAN with the shipped pattern set: every file specimen is found under its
// number's name, the boot and memory specimens are announced, and a few hundred
// generated clean programs are not reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "disk_images.h"
#include "platform/memory.h"
#include "scan_machine.h"
#include "tools/packers/encoders.h"
#include "tools/zrvospec/specimens.h"

namespace zrvoscan_test {
namespace {

namespace spec = tools::specimens;

// Runs the scanner with the pattern file named by the build against specimens generated on the
// spot and against random clean programs. Each test loads the patterns into a new ScanMachine,
// plants its specimens in files, sectors or memory, and then compares the whole record or screen
// text. The expected finds are collected in the same loop that writes the files, so creation order
// and report order have to agree. A specimen that cannot be made stops its test with an assertion
// before any comparison.
const std::string kTitle = "ZRVOSCAN Version 2.5  Command-line virus scanner";
// The date and time are literal text, so the comparison relies on the machine's clock giving the
// same moment in each run. It uses kTitle and must therefore be defined after it.
const std::string kRecordHeader =
    "\nDATE : 3/7/1992 , TIME : 09:05:03.\n\n" + kTitle + "\n\nVerifying for known viruses.\n";

std::string ShippedPatterns() {
    std::ifstream in(ZORVO_SHIPPED_PATTERNS);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// resize both fills and cuts: "Spec.MemBoot*" has 13 characters and gets three blanks, while a
// name longer than 16 would lose its end.
std::string Padded(std::string_view name) {
    std::string text(name);
    text.resize(16, ' ');
    return text;
}

TEST(ShippedSet, EveryFileSpecimenIsFoundUnderItsName) {
    ScanMachine machine;
    machine.WritePatterns(ShippedPatterns());
    std::string finds;
    unsigned checked = 0;
    unsigned infected = 0;
    for (const spec::SpecimenInfo& info : spec::Specimens()) {
        // Boot and memory specimens are not files and have tests of their own below.
        if (info.kind != spec::SpecimenKind::kFile && info.kind != spec::SpecimenKind::kBuiltin)
            continue;
        // Room for a full DOS name: eight characters, a dot, three more and the closing zero.
        char name[13];
        // The running count is the file's number, taken before it is raised, so the first is S00.
        // Two digits keep the names in creation order when sorted, which is also the order of the
        // expected finds.
        std::snprintf(name, sizeof name, "S%02u.%s", checked, info.exeType ? "EXE" : "COM");
        std::string error;
        const std::vector<uint8_t> bytes = spec::MakeSpecimen(info.name, std::nullopt, &error);
        ASSERT_FALSE(bytes.empty()) << info.name << ": " << error;
        machine.WriteFile('C', std::string("SPEC\\") + name, bytes);
        ++checked;
        // A specimen with number 0 must be examined but not reported, so it raises the checked
        // count and adds no find.
        if (info.number == 0)
            continue;
        ++infected;
        finds += "\nFound Virus '" + Padded(info.reported) + "' in C:\\SPEC\\" + name;
    }
    machine.Run("C:\\SPEC /NM /NB /R");
    EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"),
              CrLf(kRecordHeader + finds + "\n\n" + std::to_string(checked) +
                   " files have been checked.\n Found " + std::to_string(infected) +
                   " files containing viruses."));
}

TEST(ShippedSet, PackedSpecimensAreFoundWithTheirPackerLine) {
    namespace pack = tools::packers;
    struct Case {
        const char* file;
        const char* specimen;
        pack::Packer packer;
        const char* line;
    };
    // Each row packs a specimen that is also usable unpacked, and the file extension follows the
    // specimen's own type: only the ExeAppend row is an EXE.
    const Case cases[] = {
        {"A.COM", "Spec.ComJump", pack::Packer::kPklite,
         "==>It is a PKLITEed file and infected internally!"},
        {"B.EXE", "Spec.ExeAppend", pack::Packer::kLzexe,
         "==>It is a LZEXEed file and infected internally!"},
        {"C.COM", "Spec.ComJump", pack::Packer::kZ1,
         "==>It is a Z1-type file and infected internally!"},
        {"D.COM", "Spec.ComJump", pack::Packer::kZ2,
         "==>It is a Z2-type file and infected internally!"},
    };
    ScanMachine machine;
    machine.WritePatterns(ShippedPatterns());
    std::string finds;
    for (const Case& c : cases) {
        // The infected program is built first and packed afterwards, so the infection lies inside
        // the packed data, as the expected packer line says.
        const std::vector<uint8_t> packed = pack::Pack(c.packer, spec::MakeSpecimen(c.specimen));
        ASSERT_FALSE(packed.empty()) << c.file;
        machine.WriteFile('C', std::string("PACKED\\") + c.file, packed);
        finds += "\nFound Virus '" + Padded(c.specimen) + "' in C:\\PACKED\\" + c.file + "\n\r" +
                 c.line + "\n\n\r";
    }
    const RunResult result = machine.Run("C:\\PACKED /NM /NB");
    EXPECT_EQ(result.status, 253);
    // Each packed file counts once, giving 4 checked and 4 infected, even though its find takes
    // two lines.
    EXPECT_EQ(result.out,
              "\n\r" + kTitle + "\n\r\n\rVerifying for known viruses.\n\r" + finds + "\n\r" +
                  kTitle + "\n\r4 files have been checked.\n\r Found 4 files containing viruses.");
}

// Programs in the shape of ordinary small tools: a few common opening
// instructions, then code and data bytes from a fixed seed.
std::vector<uint8_t> CleanProgram(std::mt19937& random, bool exe) {
    // The longest opening has seven bytes, well under the shortest program length of 32, so random
    // bytes follow in each program.
    static const std::vector<std::vector<uint8_t>> kOpenings = {
        {0xB4, 0x09, 0xBA, 0x10, 0x01, 0xCD, 0x21},  // mov ah,9 / mov dx / int 21h
        {0xFC, 0x8C, 0xC8, 0x8E, 0xD8},              // cld / mov ax,cs / mov ds,ax
        {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10},        // push bp / mov bp,sp / sub sp
        {0xE9, 0x40, 0x00},                          // jmp over data
        {0xEB, 0x20, 0x90},                          // short jmp over data
        {0xB8, 0x00, 0x4C, 0xCD, 0x21},              // mov ax,4C00h / int 21h
    };
    // The draws come in a fixed order: opening, length, then the bytes. The generator is shared by
    // reference, so one draw more or less here changes all later programs as well.
    std::vector<uint8_t> code = kOpenings[random() % kOpenings.size()];
    // Gives 32 to 3031 bytes.
    const size_t length = 32 + random() % 3000;
    while (code.size() < length)
        code.push_back(static_cast<uint8_t>(random()));
    // A COM file has no header: its first byte is its first instruction.
    if (!exe)
        return code;
    // The header fields left at zero put the entry point at the first byte after the header, which
    // is the chosen opening.
    std::vector<uint8_t> file(32, 0);
    file[0] = 'M';
    file[1] = 'Z';
    const size_t total = file.size() + code.size();
    // The EXE header gives its size as bytes in the last 512-byte page and a page count rounded
    // up. For 1032 bytes in all that is 8 bytes in the last page and 3 pages. The largest total,
    // 3063, needs 6 pages, so the count fits in one byte.
    file[2] = static_cast<uint8_t>(total % 512);
    file[3] = static_cast<uint8_t>((total % 512) >> 8);
    file[4] = static_cast<uint8_t>((total + 511) / 512);
    file[8] = 2;  // header paragraphs
    file[0x10] = 0x00;
    file[0x11] = 0x01;  // SP
    file.insert(file.end(), code.begin(), code.end());
    return file;
}

TEST(ShippedSet, GeneratedCleanProgramsAreNotReported) {
    ScanMachine machine;
    machine.WritePatterns(ShippedPatterns());
    // The standard defines the sequence of mt19937 exactly, so this seed gives the same 300
    // programs everywhere and a false report can be reproduced.
    std::mt19937 random(1992);
    constexpr unsigned kPrograms = 300;
    for (unsigned i = 0; i < kPrograms; ++i) {
        char name[16];
        // Odd numbers become EXE files, which makes 150 of each type.
        const bool exe = i % 2 == 1;
        std::snprintf(name, sizeof name, "CLEAN\\P%03u.%s", i, exe ? "EXE" : "COM");
        machine.WriteFile('C', name, CleanProgram(random, exe));
    }
    machine.Run("C:\\CLEAN /NM /NB /R");
    EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"),
              CrLf(kRecordHeader + "\n\n" + std::to_string(kPrograms) +
                   " files have been checked.\n No viruses found.\n"));
}

TEST(ShippedSet, BootAndPartitionSpecimensAreAnnouncedInTheRecord) {
    ScanMachine machine;
    machine.WritePatterns(ShippedPatterns());
    std::vector<uint8_t> disk = HardDiskImage("MYDISK", 0x1A2B3C4D);
    // The specimens are written straight into the image bytes, the first into sector 0 and the
    // second into the partition's first sector. Both must be there before the image is attached.
    ASSERT_TRUE(spec::WriteSectorSpecimen("Spec.Mbr", std::span<uint8_t, 512>(disk.data(), 512)));
    ASSERT_TRUE(spec::WriteSectorSpecimen(
        "Spec.Boot", std::span<uint8_t, 512>(disk.data() + kPartitionStart * 512, 512)));
    machine.AttachImage('C', disk, 1);
    // /NB is left out here, so the boot sectors are examined. The record ends after the two finds,
    // with no count of files.
    machine.Run("C:\\ /NM /R");
    const auto find = [](const char* name) {
        return "\n ... Found Virus  " + Padded(name) + "  in boot sector (or partition table).\n\n";
    };
    EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"),
              CrLf(kRecordHeader +
                   "\nVerifying BOOT sector of Disk C:, Volume : MYDISK      , Serial : "
                   "1A2B-3C4D\n" +
                   find("Spec.Mbr") + find("Spec.Boot")));
}

TEST(ShippedSet, MemorySpecimensInABlockAndInTheTopAreFound) {
    struct Case {
        const char* specimen;
        const char* reported;  // boot-table names are reported with their "*"
        uint32_t paragraph;
    };
    // 0x4000: inside the synthetic machine's COMMAND.COM block (its first 0xA0 bytes
    // are examined); 0x9F000: in the top 80 KB.
    const Case cases[] = {
        {"Spec.MemFile", "Spec.MemFile", 0x03250},
        {"Spec.MemBoot", "Spec.MemBoot*", 0x9F000},
    };
    for (const Case& c : cases) {
        ScanMachine machine;
        machine.WritePatterns(ShippedPatterns());
        // /NM is left out so that memory is examined, and the specimen is planted from the
        // callback because it needs the running machine's memory. A failed assertion in the lambda
        // leaves only the lambda, so the record is still compared afterwards.
        machine.Run("C:\\ /R", "", [&] {
            std::string error;
            ASSERT_TRUE(spec::PlaceMemorySpecimen(c.specimen, platform::memory::MutableView(),
                                                  c.paragraph, &error))
                << error;
        });
        // A find in memory ends the record with the advice to reboot: no disk is verified and no
        // files are counted.
        EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"),
                  CrLf(kRecordHeader + "\n Found Virus " + Padded(c.reported) +
                       " in memory.\n   Reboot the system from a clean, write protected"
                       "\n   system diskette and then re-run."))
            << c.specimen;
    }
}

}  // namespace
}  // namespace zrvoscan_test
