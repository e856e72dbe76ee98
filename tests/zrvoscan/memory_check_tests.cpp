// CheckMemory in whole runs: the progress figures, the regions examined (low
// memory, the blocks above 32 paragraphs for their paragraph count in bytes, the
// top 80 KB), the announcement in both modes and status 254 before any boot check.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/memory.h"
#include "scan_machine.h"

namespace zrvoscan_test {
namespace {

const std::string kTitle = "ZRVOSCAN Version 2.5  Command-line virus scanner";
const std::string kHeader = "\n\r" + kTitle + "\n\r\n\rVerifying for known viruses.\n\r";

using namespace test_memory;

// Lays out the chain, sets the BIOS memory size and places the resident signature.
std::function<void()> Memory(uint16_t kb, std::optional<uint32_t> signatureAt) {
    return [=] { LayOutMemory(kb, signatureAt); };
}

std::string Progress(std::initializer_list<unsigned> figures, unsigned topFrom = 0,
                     unsigned topTo = 0) {
    std::string text;
    char line[32];
    const auto show = [&](unsigned kb) {
        std::snprintf(line, sizeof line, "Scanning memory  %03uK ", kb);
        text += line;
    };
    show(0);
    for (unsigned kb : figures)
        show(kb);
    for (unsigned kb = topFrom; kb != 0 && kb <= topTo; ++kb)
        show(kb);
    return text;
}

const std::string kCleanProgress =
    Progress({kFirst / 64, kProgram / 64, kSmall / 64, 560}, 561, 640);

const std::string kAnnouncement =
    "\n\r Found Virus Test.Resident    in memory."
    "\n\r   Reboot the system from a clean, write protected"
    "\n\r   system diskette and then re-run."
    "\a\a\a\n   Press [ENTER] to continue ..\n\a";

TEST(CheckMemory, CleanMemoryIsWalkedOnceUpTo640K) {
    for (uint16_t kb : {640, 639}) {
        ScanMachine machine;
        machine.WriteFile('C', "ONE\\A.COM", CleanCom());
        const RunResult result = machine.Run("C:\\ONE C:\\TWO /NB", "", Memory(kb, {}));
        EXPECT_EQ(result.status, 0) << kb;
        EXPECT_EQ(result.out, kHeader + kCleanProgress + "\n\r" + kTitle +
                                  "\n\r1 files have been checked.\n\r No viruses found.\n\r")
            << kb;
    }
}

TEST(CheckMemory, VirusInMemoryEndsTheRunWith254BeforeAnyBootCheck) {
    struct Case {
        const char* name;
        uint32_t at;
        std::string progress;
    };
    const Case cases[] = {
        // Below the first block (this scanner examines low memory too).
        {"low memory", 0x2000, Progress({})},
        {"a block's examined part", (uint32_t{kProgram + 1} << 4) + 0x700,
         Progress({kFirst / 64, kProgram / 64})},
        {"the top 80 KB", 0x90000,
         Progress({kFirst / 64, kProgram / 64, kSmall / 64, 560}, 561, 577)},
    };
    for (const Case& c : cases) {
        ScanMachine machine;
        machine.WriteFile('C', "X.COM", AlphaInfectedCom());
        const RunResult result = machine.Run("C:\\", "ENTER", Memory(640, c.at));
        EXPECT_EQ(result.status, 254) << c.name;
        EXPECT_EQ(result.out, kHeader + c.progress + kAnnouncement) << c.name;
    }
}

TEST(CheckMemory, BreakAtTheAnnouncementStillEndsWith254) {
    // Ctrl-C instead of Enter: the run ends at once, and its status still tells a batch
    // file that a virus is active in memory.
    ScanMachine machine;
    machine.WriteFile('C', "X.COM", AlphaInfectedCom());
    const RunResult result = machine.Run("C:\\", "CTRL-C", Memory(640, 0x2000));
    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.out, kHeader + Progress({}) + kAnnouncement);
}

TEST(CheckMemory, PlacesOutsideTheExaminedRegionsAreNotFound) {
    struct Case {
        const char* name;
        uint32_t at;
    };
    const Case cases[] = {
        // The block holds 0x800 paragraphs, but only 0x800 bytes of it are examined.
        {"beyond a block's examined part", (uint32_t{kProgram + 1} << 4) + 0x810},
        {"in a block of 16 paragraphs", uint32_t{kSmall + 1} << 4},
        {"in the interrupt vectors", 0x0200},
    };
    for (const Case& c : cases) {
        ScanMachine machine;
        const RunResult result = machine.Run("C:\\", "", Memory(640, c.at));
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.out, kHeader + kCleanProgress +
                                  "\n\rVerifying BOOT sector of Disk C:\n\r\n\r" + kTitle)
            << c.name;
    }
}

TEST(CheckMemory, ReportModeWritesTheFindAndWaitsForNoKey) {
    ScanMachine machine;
    const RunResult result = machine.Run("C:\\ /R", "", Memory(640, 0x2000));
    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.out, Progress({}));
    EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"),
              CrLf("\nDATE : 3/7/1992 , TIME : 09:05:03.\n\n" + kTitle +
                   "\n\nVerifying for known viruses.\n"
                   "\n Found Virus Test.Resident    in memory."
                   "\n   Reboot the system from a clean, write protected"
                   "\n   system diskette and then re-run."));
}

}  // namespace
}  // namespace zrvoscan_test
