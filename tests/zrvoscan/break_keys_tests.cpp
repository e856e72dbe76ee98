// The keys that break a run off: Esc between targets, and Ctrl-C during a walk
// (which ends it and brings back the drive and directory) or outside one.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/dos.h"
#include "platform/program.h"
#include "scan_machine.h"

namespace zrvoscan_test {
namespace {

const std::string kTitle = "ZRVOSCAN Version 2.5  Command-line virus scanner";
const std::string kHeader = "\n\r" + kTitle + "\n\r\n\rVerifying for known viruses.\n\r";
const std::string kRecordHeader =
    "\nDATE : 3/7/1992 , TIME : 09:05:03.\n\n" + kTitle + "\n\nVerifying for known viruses.\n";

// Polls that find nothing, so that a key typed after them arrives while the first
// target is walked: its walk makes many DOS calls, each of which polls.
std::string AfterPolls(int polls, const char* key) {
    std::string script;
    for (int i = 0; i < polls; ++i)
        script += "IDLE ";
    return script + "@" + key;
}
constexpr int kPollsBeforeTheWalk = 12;

void TwoTargets(ScanMachine& machine) {
    for (int i = 0; i < 20; ++i)
        machine.WriteFile('C', "ONE\\F" + std::to_string(i) + ".COM", CleanCom());
    machine.WriteFile('C', "ONE\\V.COM", AlphaInfectedCom());
    machine.WriteFile('C', "TWO\\W.COM", AlphaInfectedCom());
}

TEST(BreakKeys, EscDuringTheFirstWalkStopsBeforeTheSecondWalk) {
    ScanMachine machine;
    TwoTargets(machine);
    const RunResult result =
        machine.Run("C:\\ONE C:\\TWO /NM", AfterPolls(kPollsBeforeTheWalk, "ESC"));
    EXPECT_EQ(result.status, 253);
    const std::string heading = "\n\rVerifying BOOT sector of Disk C:\n\r";
    // The second target's boot check still runs; its walk does not.
    EXPECT_EQ(result.out,
              kHeader + heading + "\nFound Virus 'Test.Alpha      ' in C:\\ONE\\V.COM\n\n\r" +
                  heading + "\n\r" + kTitle +
                  "\n\r21 files have been checked.\n\r Found 1 files containing viruses.");
}

TEST(BreakKeys, EscDuringTheOnlyWalkHasNoEffect) {
    ScanMachine machine;
    TwoTargets(machine);
    const RunResult result =
        machine.Run("C:\\ONE /NM /NB /R", AfterPolls(kPollsBeforeTheWalk, "ESC"));
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"),
              CrLf(kRecordHeader + "\nFound Virus 'Test.Alpha      ' in C:\\ONE\\V.COM" +
                   "\n\n21 files have been checked.\n Found 1 files containing viruses."));
}

TEST(BreakKeys, EscInReportModeEndsTheRecordWithAbortedAndTheCounts) {
    ScanMachine machine;
    TwoTargets(machine);
    machine.Run("C:\\ONE C:\\TWO /NM /NB /R", AfterPolls(kPollsBeforeTheWalk, "ESC"));
    EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"),
              CrLf(kRecordHeader + "\nFound Virus 'Test.Alpha      ' in C:\\ONE\\V.COM" +
                   "\nProgram aborted by user." +
                   "\n\n21 files have been checked.\n Found 1 files containing viruses."));
}

TEST(BreakKeys, CtrlCDuringAWalkEndsItAndRestoresDriveAndDirectory) {
    // One break, and two in a row (the second noticed while the first is handled).
    for (const char* keys : {"CTRL-C", "CTRL-C @CTRL-C"}) {
        ScanMachine machine;
        TwoTargets(machine);
        uint8_t drive = 0xFF;
        std::string directoryOfC = "?";
        bool breakChecking = true;
        const RunResult result = machine.Run(
            "C:\\ONE C:\\TWO /NM /NB /R", AfterPolls(kPollsBeforeTheWalk, keys), {}, [&] {
                drive = platform::dos::GetCurrentDrive();
                static_cast<void>(platform::dos::GetCurrentDirectory(3, directoryOfC));
                breakChecking = platform::dos::GetBreakChecking();
            });
        EXPECT_EQ(drive, 'P' - 'A') << keys;
        EXPECT_EQ(directoryOfC, "");
        EXPECT_FALSE(breakChecking);
        const std::string record = machine.ReadFile('P', "ZORIDUZ.RPT");
        // The walk ended part way: fewer than all 21 files of the first target.
        EXPECT_NE(record.find("\r\nProgram aborted by user."), std::string::npos) << keys << record;
        EXPECT_EQ(record.find("C:\\TWO"), std::string::npos) << keys << record;
        EXPECT_EQ(result.status, record.find("Found Virus") == std::string::npos ? 0 : 253);
    }
}

TEST(BreakKeys, CtrlCOutsideAWalkGoesToTheSummaryWithoutAborted) {
    ScanMachine machine;
    TwoTargets(machine);
    const RunResult result = machine.Run("C:\\ONE /R", "@CTRL-C");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"), CrLf(kRecordHeader));
}

TEST(BreakKeys, BreakBeforeAWalkBeginsGoesToTheSummaryWithoutAborted) {
    // C:\NOSUCH cannot be made current, so its walk never begins: a break at any of
    // the target's DOS calls is the run's, and the drive and directory come back.
    for (int polls = 0; polls < 16; ++polls) {
        ScanMachine machine;
        uint8_t drive = 0xFF;
        const RunResult result =
            machine.Run("C:\\NOSUCH\\*.COM /NM /NB /R", AfterPolls(polls, "CTRL-C"), {}, [&] {
                // A break the program never reached is noticed here instead.
                try {
                    drive = platform::dos::GetCurrentDrive();
                } catch (const platform::BreakInterrupt&) {
                    drive = platform::dos::GetCurrentDrive();
                }
            });
        EXPECT_EQ(result.status, 0) << polls;
        EXPECT_EQ(drive, 'P' - 'A') << polls;
        EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"), CrLf(kRecordHeader)) << polls;
    }
}

TEST(BreakKeys, BreakAsTheRunEndsAtOnceLeavesTheRecordComplete) {
    // The missing drive ends the run with 252 and the record file still open; a break
    // that arrives at any call up to and including its close never cuts the program short.
    int endedAtOnce = 0;
    for (int polls = 0; polls < 40; ++polls) {
        ScanMachine machine;
        machine.WriteFile('C', "ONE\\A.COM", CleanCom());
        const RunResult result =
            machine.Run("C:\\ONE Q:\\X /NM /NB /R", AfterPolls(polls, "CTRL-C"));
        const std::string record = machine.ReadFile('P', "ZORIDUZ.RPT");
        if (result.status == 252) {
            ++endedAtOnce;
            EXPECT_EQ(record, CrLf(kRecordHeader)) << polls;
            EXPECT_EQ(result.out.substr(result.out.size() - 25), "\n\rERROR: Drive not found.")
                << polls;
        } else {
            // The break came first: the summary, with or without the walk's abort.
            const std::string counts = "\n\n1 files have been checked.\n No viruses found.\n";
            const std::string aborted = "\nProgram aborted by user.";
            const std::set<std::string> summaries = {
                CrLf(kRecordHeader), CrLf(kRecordHeader + aborted),
                CrLf(kRecordHeader + aborted + counts), CrLf(kRecordHeader + counts)};
            EXPECT_EQ(result.status, 0) << polls;
            EXPECT_TRUE(summaries.contains(record)) << polls << record;
        }
    }
    EXPECT_GT(endedAtOnce, 0);
}

}  // namespace
}  // namespace zrvoscan_test
