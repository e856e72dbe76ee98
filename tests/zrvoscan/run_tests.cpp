// Whole runs of ZRVOSCAN: usage text, target resolution, the record file, the
// summary and the exit statuses, compared byte for byte with the expected text.
#include <gtest/gtest.h>

#include "scan_machine.h"

namespace zrvoscan_test {
namespace {

// Each test builds a ScanMachine, writes the files it needs, calls Run with a command tail and
// compares the exit status and text exactly. Long expected texts come from Golden files, shorter
// ones are put together from kTitle, so a changed title must be changed in both places. Where one
// machine is run twice, the second run sees the same drive folders but starts with empty captured
// output.
const std::string kTitle = "ZRVOSCAN Version 2.5  Command-line virus scanner";

TEST(Run, UsageCasesShowTheUsageTextAndEndWithStatusOne) {
    const char* cases[] = {"", "/S", "A: /X", "C:\\DIR-1 /NM"};
    // The scanner must refuse these four tails as a whole: nothing at all, a switch without a
    // target, an unknown switch after a good drive, and a hyphen inside the target. A new machine
    // for each tail keeps the cases independent.
    for (const char* tail : cases) {
        ScanMachine machine;
        const RunResult result = machine.Run(tail);
        EXPECT_EQ(result.status, 1) << tail;
        EXPECT_EQ(result.out, Golden("usage.txt")) << tail;
        EXPECT_EQ(result.console, "") << tail;
    }
}

class RunOnDiskC : public ::testing::Test {
  protected:
    // One infected and one clean file lie in the root and another infected one in SUB. A root-only
    // scan therefore meets two files and one find, a full walk three files and two finds.
    void SetUp() override {
        machine.WriteFile('C', "X.COM", AlphaInfectedCom());
        machine.WriteFile('C', "CLEAN.COM", CleanCom());
        machine.WriteFile('C', "SUB\\Y.COM", AlphaInfectedCom());
    }
    ScanMachine machine;
};

TEST_F(RunOnDiskC, BareDriveScansEveryDirectoryAndRootOnlyTheRoot) {
    RunResult result = machine.Run("C: /NM /NB");
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.out, Golden("bare_drive.txt"));

    // The trailing backslash alone limits the scan to the root. The lower-case letter also checks
    // that drive names are accepted in either case.
    result = machine.Run("c:\\ /NM /NB");
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.out, Golden("drive_root.txt"));
}

TEST_F(RunOnDiskC, ScreenModeShowsEachFileOnTheConsoleAndErasesIt) {
    const RunResult result = machine.Run("C:\\ /NM /NB");
    const std::string clean = "\rVerifying C:\\CLEAN.COM";
    const std::string infected = "\rVerifying C:\\X.COM";
    // Erasing is a CR followed by blanks, one more than the message's length with its leading CR:
    // 22 visible characters plus the CR make 23, so 24 blanks follow CLEAN.COM. CLEAN.COM is
    // expected first although SetUp writes X.COM first.
    EXPECT_EQ(result.console, clean + "\r" + std::string(clean.size() + 1, ' ') + infected + "\r" +
                                  std::string(infected.size() + 1, ' '));
}

TEST(Run, BareDriveTurnsOnSubdirectoriesForLaterTargets) {
    ScanMachine machine;
    machine.WriteFile('C', "DOS\\FORMAT.COM", CleanCom());
    machine.WriteFile('C', "DOS\\SUB\\Z.COM", AlphaInfectedCom());
    // Nothing is attached to A:, so it adds no files, but its bare form must still change how
    // C:\DOS is scanned. Z.COM, one level down, is the only infected file, so status 253 proves
    // the descent without /S.
    const RunResult result = machine.Run("A: C:\\DOS /NM /NB");
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.out, Golden("bare_drive_then_dir.txt"));
}

TEST(Run, TwoTargetsAreCountedTogether) {
    ScanMachine machine;
    machine.WriteFile('C', "ONE\\A.COM", AlphaInfectedCom());
    machine.WriteFile('C', "TWO\\B.EXE", AlphaInfectedCom());
    machine.WriteFile('C', "TWO\\C.SYS", CleanCom());
    // The switches stand between the targets on purpose: C:\TWO must still be taken as a target
    // after them.
    const RunResult result = machine.Run("C:\\ONE /NM /NB C:\\TWO");
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.out, Golden("two_targets.txt"));
}

TEST(Run, SecondTargetOnAMissingDriveEndsWith252AndNoSummary) {
    ScanMachine machine;
    machine.WriteFile('C', "ONE\\A.COM", AlphaInfectedCom());
    const RunResult result = machine.Run("C:\\ONE Q:\\X /NM /NB");
    // The find in C:\ONE alone would give 253; the missing drive of the later target overrides it.
    EXPECT_EQ(result.status, 252);
    EXPECT_EQ(result.out, Golden("missing_drive.txt"));
}

TEST(Run, NoFileCheckedShowsTheTitleLineOnly) {
    ScanMachine machine;
    // README has no extension, so it is present on the drive yet not counted as checked.
    machine.WriteFile('C', "EMPTY\\README", CleanCom());
    RunResult result = machine.Run("C:\\EMPTY /NM /NB");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Golden("nothing_checked.txt"));

    // A bare drive that does not exist is not resolved: no message, nothing found.
    result = machine.Run("Q: /NM /NB");
    // The same letter written with a directory, as in Q:\X, ends with 252 instead.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Golden("nothing_checked.txt"));
}

TEST(Run, RecordFileGetsDateLineHeaderFindsAndSummary) {
    struct Case {
        const char* tail;
        const char* recordName;
    };
    // A bare /R uses the default record name, while text directly after /R becomes the name. Both
    // records are looked for on P:, the machine's start directory.
    const Case cases[] = {
        {"C:\\ /NM /NB /R", "ZORIDUZ.RPT"},
        {"C:\\ /NM /NB /RSCAN.TXT", "SCAN.TXT"},
    };
    for (const Case& c : cases) {
        ScanMachine machine;
        machine.WriteFile('C', "X.COM", AlphaInfectedCom());
        machine.WriteFile('C', "CLEAN.COM", CleanCom());
        const RunResult result = machine.Run(c.tail);
        EXPECT_EQ(result.status, 253) << c.tail;
        EXPECT_EQ(machine.ReadFile('P', c.recordName),
                  CrLf("\nDATE : 3/7/1992 , TIME : 09:05:03.\n"
                       "\n" +
                       kTitle +
                       "\n"
                       "\nVerifying for known viruses.\n"
                       "\nFound Virus 'Test.Alpha      ' in C:\\X.COM"
                       "\n\n2 files have been checked."
                       "\n Found 1 files containing viruses."))
            << c.tail;
        // The screen shows only the progress line: two entries move the spinner.
        EXPECT_EQ(result.out, "\n\rScanning Files....! Please wait=>( )<>" + std::string(38, ' '))
            << c.tail;
        EXPECT_EQ(result.console, "") << c.tail;
    }
}

TEST(Run, RecordFileThatCannotBeCreatedFallsBackToTheScreen) {
    ScanMachine machine;
    // The only file lies below the root, so 253 can come only from the trailing S being taken as a
    // switch. The scripted SPACE answers the wait for a key before the screen output starts.
    machine.WriteFile('C', "SUB\\X.COM", AlphaInfectedCom());
    // 'SCAN.TXT/S' names no file that can be made; the S after it still counts.
    const RunResult result = machine.Run("C:\\ /NM /NB /RSCAN.TXT/S", "SPACE");
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.out,
              "\n\rCann't open a record file! Please Press any key for displaying on the "
              "screen.\n\r\n\r" +
                  Golden("fallback_tail.txt"));
}

TEST(Run, PatternFileThatCannotBeLoadedEndsWithStatusTwo) {
    ScanMachine machine;
    machine.WriteFile('C', "X.COM", AlphaInfectedCom());
    // The ScanMachine constructor has already written a pattern file, so it has to be removed
    // first. The tail has neither /NM nor /NB, yet no memory or boot text is expected: loading
    // fails before those checks begin.
    std::filesystem::remove(machine.Folder('P') / "HVX$PTN.101");
    RunResult result = machine.Run("C:\\");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "\n\r" + kTitle + "\n\r\n\rVerifying for known viruses.\n\r" +
                              "\n\rReadPatternFile error, return value: -1\n\r");

    // A pattern file too short to hold one section header is refused the same
    // way, never taken for an empty set that finds nothing.
    for (size_t length : {0u, 11u}) {
        SCOPED_TRACE(length);
        machine.WriteFile('P', "HVX$PTN.101", std::vector<uint8_t>(length, 0x1A));
        result = machine.Run("C:\\");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "\n\r" + kTitle + "\n\r\n\rVerifying for known viruses.\n\r" +
                                  "\n\rReadPatternFile error, return value: -1\n\r");
    }
    // Removes the 11-byte file left by the loop, so that the record run below meets a missing file
    // again.
    std::filesystem::remove(machine.Folder('P') / "HVX$PTN.101");

    result = machine.Run("C:\\ /R");
    EXPECT_EQ(result.status, 2);
    // In record mode the header goes to the record alone, but the error must appear in both
    // places, or the user would see nothing on the screen.
    EXPECT_EQ(result.out, "\n\rReadPatternFile error, return value: -1\n\r");
    EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"),
              CrLf("\nDATE : 3/7/1992 , TIME : 09:05:03.\n\n" + kTitle +
                   "\n\nVerifying for known viruses.\n"
                   "\nReadPatternFile error, return value: -1\n"));
}

}  // namespace
}  // namespace zrvoscan_test
