// The shared scan procedures: the date line, DeleteInfectedFile, ReadDosBootSector
// and the memory walk, each on a test machine.
#include <gtest/gtest.h>

#include <vector>

#include "disk_images.h"
#include "engine/engine.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/program.h"
#include "scan-common/date_line.h"
#include "scan-common/delete_infected_file.h"
#include "scan-common/dos_boot_sector.h"
#include "scan-common/memory_walk.h"
#include "scan_machine.h"

namespace zrvoscan_test {
namespace {

// Runs body on the machine as the program; returns what it wrote to standard output.
std::string OnMachine(ScanMachine& machine, const std::function<void()>& body,
                      std::string_view keys = "") {
    // Each call builds a new machine from the config, so clock, drives and write protection must
    // be set before the call, and memory changes made in one body are gone in the next. Results
    // leave the body through captured variables; standard output is copied into the returned
    // string before the machine goes.
    platform::Machine running(machine.config);
    running.CaptureOutput(true);
    if (!keys.empty())
        running.TypeKeys(keys);
    running.Run(
        [&](std::string_view) {
            body();
            return 0;
        },
        "");
    return running.StdoutBytes();
}

TEST(DateLine, UsesTheDosClockWithoutLeadingZerosInTheDate) {
    struct Case {
        platform::DosDate date;
        platform::DosTime time;
        const char* line;
    };
    // The month and day stay unpadded while the time is padded to two digits. The fourth number of
    // each date and time does not show in the line: 99 after 23:59:58 neither appears nor rounds
    // the second up.
    const Case cases[] = {
        {{1992, 3, 7, 6}, {9, 5, 3, 0}, "\nDATE : 3/7/1992 , TIME : 09:05:03.\n"},
        {{2026, 12, 22, 2}, {23, 59, 58, 99}, "\nDATE : 12/22/2026 , TIME : 23:59:58.\n"},
    };
    for (const Case& c : cases) {
        ScanMachine machine;
        machine.config.clockDate = c.date;
        machine.config.clockTime = c.time;
        std::string line;
        OnMachine(machine, [&] { line = scan_common::DateLine(); });
        EXPECT_EQ(line, c.line);
    }
}

TEST(DeleteInfectedFile, ClearsAttributesDestroysContentsAndDeletes) {
    ScanMachine machine;
    machine.WriteFile('C', "DIR\\X.COM", AlphaInfectedCom());
    // DOS refuses to delete a read-only file, so the delete succeeds only if the attributes are
    // cleared first. The empty output below shows that no error prompt came up.
    machine.SetAttributes('C', "DIR\\X.COM", platform::kReadOnly | platform::kHidden);
    const std::string out =
        OnMachine(machine, [] { scan_common::DeleteInfectedFile("C:\\DIR\\X.COM"); });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(machine.Exists('C', "DIR\\X.COM"));
}

TEST(DeleteInfectedFile, FailedDeleteIsRetriedOnEnterAndGivenUpOnEsc) {
    ScanMachine machine;
    std::vector<uint8_t> floppy = FloppyImage("WORK", 1);
    machine.AttachImage('A', floppy, 0);
    machine.config.drives[0].writeProtected = true;
    const std::string error =
        "\n\r    A:\\X.COM deleted error !\n Press [ENTER] to try again, [ESC] to continue.";
    // The write-protected diskette refuses the delete; the handler fails each call.
    const auto attempt = [](platform::TextStream* record) {
        platform::SetCriticalErrorHandler(
            [](const platform::CriticalError&) { return platform::CriticalAction::Fail; });
        scan_common::DeleteInfectedFile("A:\\X.COM", record);
    };
    // The first attempt fails and prints the message, x is ignored, ENTER tries again and prints
    // it a second time, and ESC gives up. Had x counted as a retry, the message would stand there
    // three times.
    EXPECT_EQ(OnMachine(
                  machine, [&] { attempt(nullptr); }, "x ENTER ESC"),
              error + error);

    std::string record;
    // With a record and no keys passed, the message shows once and the call returns. The record
    // gets the error line but not the key prompt. The stream is opened inside the body because it
    // needs the running machine, and closed there so that the file is complete when it is read
    // afterwards.
    const std::string out = OnMachine(machine, [&] {
        std::optional<platform::TextStream> stream = platform::TextStream::Open("P:\\R.RPT", "w");
        attempt(&*stream);
        stream->Close();
    });
    EXPECT_EQ(out, error);
    EXPECT_EQ(machine.ReadFile('P', "R.RPT"), "\r\n    A:\\X.COM deleted error !");
}

TEST(ReadDosBootSector, ReadsSectorZeroOfDriveCInBothForms) {
    // 70000 sectors no longer fit a 16-bit count, which ends at 65535; for volumes of that size
    // DOS's absolute disk read takes a parameter block instead of plain registers.
    for (uint32_t sectors : {32768u, 70000u}) {
        ScanMachine machine;
        machine.AttachImage('C', HardDiskImage("BIGDISK", 0x12345678, sectors), 1);
        // Starts as the opposite of the expected result, so a call that never sets it fails the
        // test. The case without a disk starts from false for the same reason.
        bool failed = true;
        scan_common::SectorBuffer buffer;
        OnMachine(machine, [&] { failed = scan_common::ReadDosBootSector(buffer); });
        EXPECT_FALSE(failed) << sectors;
        // The serial 0x12345678 is stored low byte first, so its first byte is 0x78.
        EXPECT_EQ(buffer.sector[0x27], 0x78) << sectors;  // the serial of the extended BPB
        EXPECT_EQ(buffer.sector[510], 0x55) << sectors;
    }
    ScanMachine noDisk;
    bool failed = false;
    scan_common::SectorBuffer buffer;
    OnMachine(noDisk, [&] { failed = scan_common::ReadDosBootSector(buffer); });
    EXPECT_TRUE(failed);
}

TEST(WalkMemory, LowMemoryAboveSixtyFourKilobytesIsExaminedInOverlappingWindows) {
    // The first block at 0x1800 puts 96 KB below it; signatures on both sides of the
    // first 64 KB window and beyond it are found, the interrupt vectors stay unsearched.
    for (const uint32_t at : {0x0FFE0u, 0x10000u, 0x17000u, 0x00400u}) {
        ScanMachine machine;
        uint16_t found = 0;
        OnMachine(machine, [&] {
            std::string pattern = "hvx$ptn.*";
            // The tables must be loaded before the walk can match anything, and are freed at the
            // end of the same body so that the next address starts without them.
            ASSERT_EQ(engine::ReadPatternFile(0, pattern, 0x0F), 0);
            auto memory = platform::memory::MutableView();
            const uint32_t lists = platform::memory::ListOfLists().Linear();
            // The word just before the DOS list of lists holds the segment of the first memory
            // block, low byte first: 0x1800, which is linear 0x18000.
            memory[lists - 2] = 0x00;
            memory[lists - 1] = 0x18;
            const uint32_t first = 0x18000;
            // Z marks the last block of the chain, so the walk finds no further blocks to follow.
            memory[first] = 'Z';
            const std::vector<uint8_t> signature = ResidentSignature();
            std::copy(signature.begin(), signature.end(), memory.begin() + at);
            engine::VirusName name{};
            found = scan_common::WalkMemory([](unsigned) {}, name);
            engine::FreePatternTables();
        });
        // 0x00400 lies below 0x800, where nothing is searched, so 0 is expected although the
        // signature is there; the other three addresses must give the resident's number.
        EXPECT_EQ(found, at < 0x800 ? 0 : 1002) << std::hex << at;
    }
}

TEST(WalkMemory, AChainThatRunsOffTheEndOfMemoryEndsTheWalk) {
    ScanMachine machine;
    std::vector<unsigned> figures;
    uint16_t found = 1;
    unsigned firstKb = 0;
    OnMachine(machine, [&] {
        auto memory = platform::memory::MutableView();
        // The block address is a segment of 16-byte paragraphs, 64 to the kilobyte.
        firstKb = scan_common::FirstMemoryBlock() / 64u;
        const uint32_t first = uint32_t{scan_common::FirstMemoryBlock()} << 4;
        // One 'M' block whose size leads past FFFF:0, and no 'Z' block anywhere.
        memory[first] = 'M';
        // The size word becomes 0xFFFF paragraphs. The next block would start at first segment +
        // 0xFFFF + 1, past the highest segment, so the walk must stop there instead of wrapping
        // round to low memory.
        memory[first + 3] = 0xFF;
        memory[first + 4] = 0xFF;
        // The BIOS word at 0x413 holds the base memory size in KB. With 128 here, the top 80 KB
        // begin at 48 KB, the second expected figure; 49 to 128 then make 80 more.
        memory[0x413] = 128;
        memory[0x414] = 0;
        engine::VirusName name{};
        found = scan_common::WalkMemory([&](unsigned kb) { figures.push_back(kb); }, name);
    });
    EXPECT_EQ(found, 0);
    // Then the top 80 KB of 128 KB: its start, and one figure per 1 KB window.
    std::vector<unsigned> expected = {firstKb, 48};
    for (unsigned kb = 49; kb <= 128; ++kb)
        expected.push_back(kb);
    EXPECT_EQ(figures, expected);
}

}  // namespace
}  // namespace zrvoscan_test
