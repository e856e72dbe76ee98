// The walk of a target: the split into directory and file spec, the executable
// filter, hidden and system files, the infection report and the delete question.
#include <gtest/gtest.h>

#include "disk_images.h"
#include "platform/dos.h"
#include "platform/dos_types.h"
#include "scan_machine.h"

namespace zrvoscan_test {
namespace {

// Builds a ScanMachine for each scenario, puts specimen files on its drives, runs one command line
// and compares the complete text on the screen or in the record file with an expected string.
// Because whole texts are compared, a file that is wrongly visited, skipped or listed in another
// order fails the test. The expected text is put together from the header, one find per infected
// file and the closing counts. Files and attributes have to be in place before Run, and deletions
// are examined after it returns.
const std::string kTitle = "ZRVOSCAN Version 2.5  Command-line virus scanner";
// Built from kTitle during static initialisation, so it has to stay below it: constants in one
// source file are initialised in the order they are defined.
const std::string kHeader = "\n\r" + kTitle + "\n\r\n\rVerifying for known viruses.\n\r";

// The name field is 16 characters wide, so the ten letters of the name carry six blanks. No line
// end is added, because a plain find and one followed by the delete question continue differently.
std::string Found(const std::string& path) {
    return "\nFound Virus 'Test.Alpha      ' in " + path;
}

// Holds for runs with at least one find. A screen run that matches no file ends after the title,
// without counts.
std::string Summary(unsigned checked, unsigned infected) {
    return "\n\r" + kTitle + "\n\r" + std::to_string(checked) + " files have been checked." +
           "\n\r Found " + std::to_string(infected) + " files containing viruses.";
}

TEST(ScanTarget, SelectsExecutablesByExtensionUnlessAllFiles) {
    struct Case {
        const char* tail;
        std::vector<const char*> found;
        unsigned checked;
    };
    // Y.SYS is clean, so it raises the checked count without adding a find. Without /A only X.BIN
    // and Y.SYS are examined, giving 2 checked and 1 infected; /A adds README and X.OVL for 4 and
    // 3. In the last case the file spec narrows /A to a single file.
    const Case cases[] = {
        {"C:\\ /NM /NB", {"C:\\X.BIN"}, 2},
        {"C:\\ /NM /NB /A", {"C:\\README", "C:\\X.BIN", "C:\\X.OVL"}, 4},
        {"C:\\*.OVL /NM /NB /A", {"C:\\X.OVL"}, 1},
    };
    for (const Case& c : cases) {
        ScanMachine machine;
        machine.WriteFile('C', "README", AlphaInfectedCom());
        machine.WriteFile('C', "X.BIN", AlphaInfectedCom());
        machine.WriteFile('C', "X.OVL", AlphaInfectedCom());
        machine.WriteFile('C', "Y.SYS", CleanCom());
        const RunResult result = machine.Run(c.tail);
        std::string expected = kHeader;
        // The finds are appended in table order, so the table also fixes the order in which the
        // scan must report them.
        for (const char* path : c.found)
            expected += Found(path) + "\n\n\r";
        expected += Summary(c.checked, static_cast<unsigned>(c.found.size()));
        EXPECT_EQ(result.status, 253) << c.tail;
        EXPECT_EQ(result.out, expected) << c.tail;
    }
}

TEST(ScanTarget, SingleFileTargetAndItsNamesakesInSubdirectories) {
    struct Case {
        const char* tail;
        std::vector<const char*> found;
    };
    // The second case shows that /S looks for the same name below the target's directory. The
    // third must come back in capitals with ".." resolved. The last finds nothing in the root
    // itself, yet still descends and meets TOOL.EXE two levels down.
    const Case cases[] = {
        {"C:\\DOS\\FORMAT.COM /NM /NB", {"C:\\DOS\\FORMAT.COM"}},
        {"C:\\DOS\\FORMAT.COM /NM /NB /S", {"C:\\DOS\\FORMAT.COM", "C:\\DOS\\SUB\\FORMAT.COM"}},
        {"c:\\dos\\sub\\..\\format.com /NM /NB", {"C:\\DOS\\FORMAT.COM"}},
        {"C:\\*.EXE /NM /NB /S", {"C:\\DOS\\SUB\\TOOL.EXE"}},
    };
    for (const Case& c : cases) {
        ScanMachine machine;
        machine.WriteFile('C', "DOS\\FORMAT.COM", AlphaInfectedCom());
        machine.WriteFile('C', "DOS\\OTHER.COM", AlphaInfectedCom());
        machine.WriteFile('C', "DOS\\SUB\\FORMAT.COM", AlphaInfectedCom());
        machine.WriteFile('C', "DOS\\SUB\\TOOL.EXE", AlphaInfectedCom());
        const RunResult result = machine.Run(c.tail);
        std::string expected = kHeader;
        for (const char* path : c.found)
            expected += Found(path) + "\n\n\r";
        // Every file on the drive is infected, so each one examined is also a find and one number
        // serves for both counts. A wrongly visited OTHER.COM would show up in the list and in the
        // counts.
        const auto n = static_cast<unsigned>(c.found.size());
        expected += Summary(n, n);
        EXPECT_EQ(result.out, expected) << c.tail;
    }
}

TEST(ScanTarget, PathThatIsNoDirectoryIsAFileSpecThatFindsNothing) {
    ScanMachine machine;
    machine.WriteFile('C', "X.COM", AlphaInfectedCom());
    const RunResult result = machine.Run("C:\\NOSUCH /NM /NB");
    EXPECT_EQ(result.status, 0);
    // X.COM is infected and lies in the same root, so status 0 and a text without finds prove that
    // NOSUCH was used as a file name and not dropped in favour of the whole directory.
    EXPECT_EQ(result.out, kHeader + "\n\r" + kTitle);
}

TEST(ScanTarget, HiddenAndSystemExecutablesAreScanned) {
    ScanMachine machine;
    machine.WriteFile('C', "HID.COM", AlphaInfectedCom());
    machine.WriteFile('C', "SYS.COM", AlphaInfectedCom());
    machine.SetAttributes('C', "HID.COM", platform::kHidden);
    machine.SetAttributes('C', "SYS.COM", platform::kSystem | platform::kHidden);
    uint8_t hidden = 0;
    uint8_t system = 0;
    // The attributes are read inside Run, through the same platform layer the scanner uses. The
    // return codes are dropped because both variables start at 0, so a failed read fails the
    // comparisons below.
    const RunResult result = machine.Run("C:\\ /NM /NB", "", {}, [&] {
        static_cast<void>(platform::dos::GetAttributes("C:\\HID.COM", hidden));
        static_cast<void>(platform::dos::GetAttributes("C:\\SYS.COM", system));
    });
    // The mask leaves out other bits, such as archive, which this test does not set. Comparing
    // both bits also shows that HID.COM did not gain the system bit.
    EXPECT_EQ(hidden & (platform::kHidden | platform::kSystem), platform::kHidden);
    EXPECT_EQ(system & (platform::kHidden | platform::kSystem),
              platform::kHidden | platform::kSystem);
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.out, kHeader + Found("C:\\HID.COM") + "\n\n\r" + Found("C:\\SYS.COM") +
                              "\n\n\r" + Summary(2, 2));
}

TEST(ScanTarget, DeleteQuestionTakesOnlyYesOrNo) {
    ScanMachine machine;
    machine.WriteFile('C', "MY\\X.COM", AlphaInfectedCom());
    machine.WriteFile('C', "MY\\Y.COM", AlphaInfectedCom());
    machine.WriteFile('C', "MY-DIR\\Z.COM", AlphaInfectedCom());
    // 'C:\MY-DIR' is the target C:\MY with the option DIR, that is -D. An extended
    // key and other letters are passed over; y answers the first question, N the second.
    const RunResult result = machine.Run("C:\\MY-DIR /NM /NB", "F1 q y ENTER N");
    // The question rings the bell and is followed by the answer as a whole word, so a typed y
    // appears as Yes and N as No. Nothing is echoed for the keys that are passed over.
    const std::string question = "\n\r\a        Delete this file(y/n) ? ";
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.out, kHeader + Found("C:\\MY\\X.COM") + question + "Yes\n\n\r" +
                              Found("C:\\MY\\Y.COM") + question + "No\n\n\r" + Summary(2, 2));
    EXPECT_FALSE(machine.Exists('C', "MY\\X.COM"));
    // The No answer must leave the file at its full length, not merely leave its name in the
    // directory.
    EXPECT_EQ(machine.ReadFile('C', "MY\\Y.COM").size(), AlphaInfectedCom().size());
    // Z.COM is infected too, so its survival and its absence from the finds show that the
    // directory MY-DIR was not taken as the target.
    EXPECT_TRUE(machine.Exists('C', "MY-DIR\\Z.COM"));
}

TEST(ScanTarget, ReportModeDeletesReadOnlyHiddenSystemFilesWithoutAsking) {
    ScanMachine machine;
    machine.WriteFile('C', "RO.COM", AlphaInfectedCom());
    machine.SetAttributes('C', "RO.COM",
                          platform::kReadOnly | platform::kHidden | platform::kSystem);
    uint8_t before = 0;
    // The key list is empty, so the Yes in the record cannot come from the keyboard. The callback
    // has to see the file before the scan deletes it, which is why it also expects the attribute
    // call to succeed.
    const RunResult result = machine.Run("C:\\ /NM /NB /D /R", "", [&] {
        EXPECT_EQ(platform::dos::GetAttributes("C:\\RO.COM", before), platform::DosError::None);
    });
    // 0x07 covers the read-only, hidden and system bits (1, 2 and 4). This proves that the file
    // really carried all three before it was deleted.
    EXPECT_EQ(before & 0x07, platform::kReadOnly | platform::kHidden | platform::kSystem);
    EXPECT_EQ(result.status, 253);
    EXPECT_FALSE(machine.Exists('C', "RO.COM"));
    // The record differs from the screen text: the question has no bell, and the title is not
    // repeated before the counts.
    EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"),
              CrLf("\nDATE : 3/7/1992 , TIME : 09:05:03.\n\n" + kTitle +
                   "\n\nVerifying for known viruses.\n" + Found("C:\\RO.COM") +
                   "\n        Delete this file(y/n) ? Yes\n\n"
                   "\n\n1 files have been checked.\n Found 1 files containing viruses."));
}

TEST(ScanTarget, FileThatCannotBeOpenedIsReportedAndNotCounted) {
    // Z.COM is a link to X.COM: once X.COM is deleted, the name the search has
    // already listed leads nowhere.
    for (const bool report : {false, true}) {
        ScanMachine machine;
        machine.WriteFile('C', "X.COM", AlphaInfectedCom());
        std::filesystem::create_symlink("X.COM", machine.Folder('C') / "Z.COM");
        // y answers the question for X.COM, x is passed over at the prompt to continue, and ENTER
        // ends that prompt. The status stays 253 because of X.COM, while Z.COM is missing from
        // both counts.
        const RunResult result =
            machine.Run(report ? "C:\\ /NM /NB /D /R" : "C:\\ /NM /NB /D", "y x ENTER");
        EXPECT_EQ(result.status, 253);
        if (report) {
            EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"),
                      CrLf("\nDATE : 3/7/1992 , TIME : 09:05:03.\n\n" + kTitle +
                           "\n\nVerifying for known viruses.\n" + Found("C:\\X.COM") +
                           "\n        Delete this file(y/n) ? Yes\n\n"
                           "\nERROR : failed to open C:\\Z.COM\nPress [ENTER] to continue."
                           "\n\n1 files have been checked.\n Found 1 files containing viruses."));
        } else {
            EXPECT_EQ(result.out,
                      kHeader + Found("C:\\X.COM") +
                          "\n\r\a        Delete this file(y/n) ? Yes\n\n\r"
                          "\n\rERROR : failed to open C:\\Z.COM\n\rPress [ENTER] to continue." +
                          Summary(1, 1));
        }
    }
}

TEST(ScanTarget, ReportModeSpinnerMovesForEveryEntry) {
    ScanMachine machine;
    machine.WriteFile('C', "A.TXT", CleanCom());
    machine.WriteFile('C', "B.COM", CleanCom());
    machine.WriteFile('C', "SUB\\C.COM", CleanCom());
    // The target is a bare drive without /S, yet SUB is entered. A.TXT moves the spinner but is
    // not an executable, so only B.COM and SUB\C.COM make up the 2 checked files.
    const RunResult result = machine.Run("C: /NM /NB /R");
    EXPECT_EQ(result.status, 0);
    // Root files A.TXT and B.COM (2); the root's directory search: A.TXT, B.COM,
    // then SUB entered: its file C.COM (1) and its directory search ".", "..", C.COM
    // (3); then SUB itself (1). Nine moves.
    EXPECT_EQ(result.out,
              "\n\rScanning Files....! Please wait=>( )<><><><><" + std::string(38, ' '));
    // A record without finds ends in a line break after its last sentence, unlike one that lists
    // infected files.
    EXPECT_EQ(machine.ReadFile('P', "ZORIDUZ.RPT"),
              CrLf("\nDATE : 3/7/1992 , TIME : 09:05:03.\n\n" + kTitle +
                   "\n\nVerifying for known viruses.\n"
                   "\n\n2 files have been checked.\n No viruses found.\n"));
}

TEST(ScanTarget, ReportModeSpinnerMovesForTheVolumeLabelToo) {
    // The subdirectory search asks for every attribute, so the label entry of a
    // diskette's root is one of its entries; the file search never returns it.
    ScanMachine machine;
    machine.AttachImage('A', FloppyImage("RESCUE", 1), 0);
    const RunResult result = machine.Run("A: /NM /NB /R");
    EXPECT_EQ(result.status, 0);
    // A single "<" is one move, the label's. The 38 blanks after it are the same as after nine
    // moves, so their number does not depend on how far the spinner went.
    EXPECT_EQ(result.out, "\n\rScanning Files....! Please wait=>( )<" + std::string(38, ' '));
}

}  // namespace
}  // namespace zrvoscan_test
