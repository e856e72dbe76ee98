// Whole scan runs of the menu program: the report file and the output window's
// text byte for byte for a clean run, a run with finds, a walk that finds nothing,
// a second run in one program life, and a report on a write-protected diskette.
#include <gtest/gtest.h>

#include "disk_images.h"
#include "menu_scan_machine.h"
#include "platform/heap.h"
#include "zrvo/scan/directory_walk.h"
#include "zrvo/scan/run_scan.h"

namespace zrvo_scan_test {
namespace {

// Runs the menu program's scan on a fresh emulated machine per case and compares return values,
// report files and console text with strings assembled from shared pieces. Control goes through
// MenuScanMachine::Run into RunScan, or straight into WriteVolumeLine and WalkDirectory where one
// step is under test. A ScanState carries the memory-and-boot flag from run to run, so tests set
// it beforehand to keep those steps out of the expected output. Config must be set before Run,
// which builds the machine from it.
const std::string kVolumeLine = "\nVolume label : MYDISK      , Serial number : 1A2B-3C4D\n";
const std::string kReportHeader =
    kDateLine + kVolumeLine + "\n" + kTitle + "\n\nScanning for known viruses.\n";
// The window gets line feed before carriage return and, unlike the report, no date or volume line.
const std::string kWindowHeader = "\n\r" + kTitle + "\n\r\n\rScanning for known viruses.\n\r";
const std::string kMemoryReport = "\nScanning memory  ...\n No viruses found in memory.\n";
const std::string kBootHeadingC = "\n\rScanning Boot Sector of Disk C:\n\r";

// The preset action N is echoed after the menu, so the text ends in "No change" although no key
// was typed.
std::string WindowFind(const std::string& path) {
    return "\n\r\n\rFound Virus 'Test.Alpha' in " + path +
           ".\n\r       C)lean , D)elete , R)ename , N)o change ?No change\n\r";
}
std::string ReportFind(const std::string& path) {
    return "\n\nFound Virus 'Test.Alpha' in " + path + ".  (File no change).";
}

TEST(RunScan, CleanRunWritesHeaderMemoryLineAndSummary) {
    MenuScanMachine machine;
    machine.WriteFile('C', "CLEAN.COM", CleanCom());
    machine.WriteFile('C', "README.TXT", CleanCom());
    zrvo::ScanOptions options = Options("C:\\");
    int8_t result = 1;
    const MenuRun run = machine.Run([&] {
        zrvo::ScanState state;
        result = zrvo::RunScan(state, options);
        // The flag was clear before this run, so the memory and boot checks ran and set it; a
        // later run on the same state skips them.
        EXPECT_TRUE(state.memoryAndBootChecked);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(options.createReport);
    // Every file is scanned, the report that is being written among them.
    EXPECT_EQ(machine.ReadFile('C', "ZRVO.RPT"),
              CrLf(kReportHeader + kMemoryReport + "\n\n3 files have been checked." +
                   "\n No viruses found.\n"));
    EXPECT_EQ(run.console, kWindowHeader + MemoryProgress() + kBootHeadingC +
                               "\n\rScanning C:\\CLEAN.COM"
                               "\n\rScanning C:\\README.TXT"
                               "\n\rScanning C:\\ZRVO.RPT"
                               "\n\r" +
                               kTitle +
                               "\n\r"
                               "\n\r\n\r3 files have been checked."
                               "\n\r No viruses found.\n\r");
    EXPECT_EQ(run.out, "");
}

// Subdirectories before the files of their directory; copies named .VR? and the
// names of network and disk tools are passed over, a .VIR name is scanned.
class TreeWithFinds : public ::testing::Test {
  protected:
    // Leaves five files to scan, three of them infected: B.VIR, X.COM and SUB\Y.COM. The six names
    // to be passed over hold the infected program too, so scanning one by mistake would raise both
    // counts.
    void SetUp() override {
        machine.WriteFile('C', "X.COM", AlphaInfectedCom());
        machine.WriteFile('C', "CLEAN.COM", CleanCom());
        machine.WriteFile('C', "B.VIR", AlphaInfectedCom());
        for (const char* skipped :
             {"A.VR0", "A.VR3", "A.VR9", "DIRSTAMP.SYS", "NET$X.COM", "Q$Y.COM"})
            machine.WriteFile('C', skipped, AlphaInfectedCom());
        machine.WriteFile('C', "SUB\\Y.COM", AlphaInfectedCom());
        machine.WriteFile('C', "SUB\\DEEP\\Z.EXE", CleanCom());
    }
    MenuScanMachine machine;
};

TEST_F(TreeWithFinds, FindsAreReportedAndCountedThenASecondRunSkipsTheChecks) {
    zrvo::ScanOptions first = Options("C:\\");
    // The missing name is no error here: the run returns 0 with a not-found line, whereas
    // WalkDirectory given the same path as its directory returns -1.
    zrvo::ScanOptions second = Options("C:\\NOSUCH", false);
    std::string firstReport;
    const MenuRun run = machine.Run([&] {
        // One state serves both runs; a new one would make the second run check memory and boot
        // sector again.
        zrvo::ScanState state;
        EXPECT_EQ(zrvo::RunScan(state, first), 0);
        // Read before the second run, which writes a report of the same name over this one.
        firstReport = machine.ReadFile('C', "ZRVO.RPT");
        platform::Machine::Current().ClearOutput();
        EXPECT_EQ(zrvo::RunScan(state, second), 0);
    });
    // Six files are the five of the tree and the report itself, which is being written in the root
    // while that is walked. The test without a report counts five.
    EXPECT_EQ(firstReport, CrLf(kReportHeader + kMemoryReport + ReportFind("C:\\SUB\\Y.COM") +
                                ReportFind("C:\\B.VIR") + ReportFind("C:\\X.COM") +
                                "\n\n6 files have been checked."
                                "\nFound 3 infection incident(s)\n"));
    // The second run of the program's life: no memory or boot-sector lines, and a
    // walk that finds no file ends with its own line.
    EXPECT_EQ(machine.ReadFile('C', "ZRVO.RPT"), CrLf(kReportHeader + "\n File(s) not found.\n"));
    EXPECT_EQ(run.console, kWindowHeader + "\n\r" + kTitle + "\n\r\n\r File(s) not found.\n\r");
}

TEST_F(TreeWithFinds, WindowShowsEachFileAndEachFind) {
    zrvo::ScanOptions options = Options("C:\\", true, false);
    const MenuRun run = machine.Run([&] {
        zrvo::ScanState state;
        state.memoryAndBootChecked = true;
        EXPECT_EQ(zrvo::RunScan(state, options), 0);
    });
    EXPECT_FALSE(machine.Exists('C', "ZRVO.RPT"));
    EXPECT_EQ(run.console, kWindowHeader + "\n\rScanning C:\\SUB\\DEEP\\Z.EXE" +
                               "\n\rScanning C:\\SUB\\Y.COM" + WindowFind("C:\\SUB\\Y.COM") +
                               "\n\rScanning C:\\B.VIR" + WindowFind("C:\\B.VIR") +
                               "\n\rScanning C:\\CLEAN.COM" + "\n\rScanning C:\\X.COM" +
                               WindowFind("C:\\X.COM") + "\n\r" + kTitle +
                               "\n\r"
                               "\n\r\n\r5 files have been checked."
                               "\n\rFound 3 infection incident(s)\n\r");
    // One bell through the DOS display-string service for each find.
    EXPECT_EQ(run.out, "\a\a\a");
}

TEST(RunScan, TargetsAreSplitIntoDirectoryAndFileSpec) {
    struct Case {
        const char* target;
        bool subdirectories;
        std::string scanned;
    };
    // A target naming a directory, with or without a trailing backslash, takes all its files, and
    // lower case is accepted. The root holds no A.COM, but with subdirectories on, C:\A.COM is
    // looked for below it and found as C:\DOS\A.COM.
    const Case cases[] = {
        {"C:\\DOS\\*.EXE", true, "C:\\DOS\\SUB\\B.EXE C:\\DOS\\A.EXE"},
        {"C:\\DOS\\*.EXE", false, "C:\\DOS\\A.EXE"},
        {"C:\\DOS", false, "C:\\DOS\\A.COM C:\\DOS\\A.EXE"},
        {"C:\\DOS\\", false, "C:\\DOS\\A.COM C:\\DOS\\A.EXE"},
        {"c:\\dos", false, "C:\\DOS\\A.COM C:\\DOS\\A.EXE"},
        {"C:\\DOS\\A.COM", false, "C:\\DOS\\A.COM"},
        {"C:\\A.COM", true, "C:\\DOS\\A.COM"},
        {"C:\\NOSUCH", false, ""},
    };
    for (const Case& c : cases) {
        MenuScanMachine machine;
        machine.WriteFile('C', "DOS\\A.COM", CleanCom());
        machine.WriteFile('C', "DOS\\A.EXE", CleanCom());
        machine.WriteFile('C', "DOS\\SUB\\B.EXE", CleanCom());
        zrvo::ScanOptions options = Options(c.target, c.subdirectories, false);
        const MenuRun run = machine.Run([&] {
            zrvo::ScanState state;
            state.memoryAndBootChecked = true;
            zrvo::RunScan(state, options);
            // The run leaves the current drive and every directory as it found them.
            std::string directory;
            // This call numbers drives from 1, so 3 is C; GetCurrentDrive counts from 0, where P
            // is 15.
            static_cast<void>(platform::dos::GetCurrentDirectory(3, directory));
            EXPECT_EQ(directory, "") << c.target;
            EXPECT_EQ(platform::dos::GetCurrentDrive(), 'P' - 'A') << c.target;
        });
        std::string scanned;
        for (size_t at = run.console.find("Scanning C:"); at != std::string::npos;
             at = run.console.find("Scanning C:", at + 1)) {
            // The line feed that begins the next output ends the path. Offset 9 skips the word
            // "Scanning" and its space, so "Scanning C:\DOS\A.COM" yields C:\DOS\A.COM.
            const size_t end = run.console.find('\n', at);
            scanned += (scanned.empty() ? "" : " ") + run.console.substr(at + 9, end - at - 9);
        }
        EXPECT_EQ(scanned, c.scanned) << c.target;
    }
}

// Nine names are offered and five scanned: COM, EXE, BIN, OVL and SYS. G.CO and H.OVX check that a
// shortened extension, or one differing in its last letter, is refused.
TEST(RunScan, WithoutAllFilesOnlyExecutableNamesAreScanned) {
    MenuScanMachine machine;
    for (const char* name :
         {"A.COM", "B.EXE", "C.BIN", "D.OVL", "E.SYS", "F.TXT", "README", "G.CO", "H.OVX"})
        machine.WriteFile('C', std::string("T\\") + name, CleanCom());
    zrvo::ScanOptions options = Options("C:\\T", false, false);
    options.allFiles = false;
    const MenuRun run = machine.Run([&] {
        zrvo::ScanState state;
        state.memoryAndBootChecked = true;
        zrvo::RunScan(state, options);
    });
    EXPECT_EQ(run.console, kWindowHeader +
                               "\n\rScanning C:\\T\\A.COM\n\rScanning C:\\T\\B.EXE"
                               "\n\rScanning C:\\T\\C.BIN\n\rScanning C:\\T\\D.OVL"
                               "\n\rScanning C:\\T\\E.SYS\n\r" +
                               kTitle + "\n\r\n\r\n\r5 files have been checked." +
                               "\n\r No viruses found.\n\r");
}

// The key script gives three prompts: ENTER tries again, x is ignored without a new prompt, the
// second ENTER tries again, and ESC gives up the report. The scan then goes on and returns 0.
TEST(RunScan, ReportOnAWriteProtectedDisketteIsRetriedUntilEsc) {
    MenuScanMachine machine;
    machine.AttachImage('A', zrvoscan_test::FloppyImage("RESCUE", 0x0BAD0001), 0);
    machine.config.drives[0].writeProtected = true;
    zrvo::ScanOptions options = Options("A:\\");
    const MenuRun run = machine.Run(
        [&] {
            zrvo::ScanState state;
            state.memoryAndBootChecked = true;
            EXPECT_EQ(zrvo::RunScan(state, options), 0);
            EXPECT_FALSE(state.ReportOpen());
            platform::dos::FindRecord entry;
            EXPECT_TRUE(platform::Failed(platform::dos::FindFirst("A:\\*.*", 0x27, entry)));
        },
        "ENTER x ENTER ESC");
    // RunScan changes the caller's options: giving up the report clears this flag.
    EXPECT_FALSE(options.createReport);
    const std::string prompt =
        "\n\rCannot create report on drive : A\a"
        "\n\r Press [ENTER] to try again, [ESC] to continue.\n\r";
    // The prompts come before the window header, so the report is opened before the scan announces
    // itself.
    EXPECT_EQ(run.console, prompt + prompt + prompt + kWindowHeader + "\n\r" + kTitle +
                               "\n\r\n\r File(s) not found.\n\r");
}

TEST(RunScan, MissingDriveAndOverlongPathEndWithoutSummary) {
    // Q: beyond the drives DOS reports, and Q: within them but not there: DOS
    // then leaves the current drive as it was, and the walk must not run on it.
    for (const char lastDrive : {'P', 'Z'}) {
        MenuScanMachine machine;
        // P is the current drive, so a walk that strayed onto it would show this infected file in
        // the window text.
        machine.WriteFile('P', "X.COM", AlphaInfectedCom());
        zrvo::ScanOptions missing = Options("Q:\\", true, false);
        machine.config.lastDrive = lastDrive;
        zrvo::ScanOptions overlong = Options("C:\\" + std::string(253, 'A'), true, false);
        const MenuRun run = machine.Run([&] {
            zrvo::ScanState state;
            state.memoryAndBootChecked = true;
            EXPECT_EQ(zrvo::RunScan(state, missing), -1);
            EXPECT_EQ(platform::dos::GetCurrentDrive(), 'P' - 'A');
            EXPECT_EQ(zrvo::RunScan(state, overlong), -1);
        });
        // One header for two runs: the missing drive is noticed after the header is printed, the
        // overlong path before it.
        EXPECT_EQ(run.console, kWindowHeader + "\n\rERROR: drive not ready\n\r" +
                                   "\n\rERROR : path name too long.\n\r")
            << lastDrive;
    }
}

}  // namespace
}  // namespace zrvo_scan_test

namespace zrvo_scan_test {
namespace {

// Under DOS 6 the label is padded and the serial number follows; under DOS 3 the label stands
// alone, and a disk without a label gets no line at all.
TEST(WriteVolumeLine, SerialFromDosFourOnElseTheLabelEntry) {
    struct Case {
        uint8_t dosMajor;
        std::optional<std::string> label;
        std::string line;
    };
    // LONGLABEL12 fills all 11 characters a label can have, and the line must show it unbroken,
    // without the dot an 8.3 name has after its eighth character.
    const Case cases[] = {
        {6, "MYDISK", "\nVolume label : MYDISK      , Serial number : 1A2B-3C4D\n"},
        {3, "MYDISK", "\nVolume label : MYDISK\n"},
        {3, "LONGLABEL12", "\nVolume label : LONGLABEL12\n"},
        {3, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        MenuScanMachine machine;
        machine.config.dosMajor = c.dosMajor;
        machine.config.drives[2].label = c.label;
        machine.Run([&] {
            zrvo::ScanState state;
            state.report = platform::TextStream::Open("P:\\VOLUME.TXT", "w");
            zrvo::WriteVolumeLine(state, 'c');
            // Closing completes the file before the test reads it back.
            state.report->Close();
        });
        EXPECT_EQ(machine.ReadFile('P', "VOLUME.TXT"), CrLf(c.line)) << int{c.dosMajor};
    }
}

}  // namespace
}  // namespace zrvo_scan_test

namespace zrvo_scan_test {
namespace {

// Two ways to stop a walk at its start: no heap for the level, and a directory that cannot be
// entered. Both return -1 with no file counted, though SUB\A.COM is there to be found.
TEST(WalkDirectory, NoMemoryForALevelOrADirectoryThatCannotBeEnteredStopsTheWalk) {
    MenuScanMachine machine;
    machine.WriteFile('C', "SUB\\A.COM", CleanCom());
    const MenuRun run = machine.Run([&] {
        zrvo::ScanState state;
        // WalkDirectory is called without RunScan here, so the test selects drive C itself; the
        // machine starts on P.
        platform::dos::SetCurrentDrive(2);
        platform::heap::FailAfter(0);
        EXPECT_EQ(zrvo::WalkDirectory(state, "C:", true), -1);
        // Lifts the forced allocation failure, so the next -1 comes from the missing directory and
        // not from the heap.
        platform::heap::FailAfter(-1);
        EXPECT_EQ(zrvo::WalkDirectory(state, "C:\\NOSUCH", true), -1);
        EXPECT_EQ(state.counters.filesChecked, 0);
    });
    EXPECT_EQ(run.console, "\n\rInvalid drive/path specified.\r\n");
}

}  // namespace
}  // namespace zrvo_scan_test
