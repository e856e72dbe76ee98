// The break keys of the walk: Ctrl-C or Ctrl-Break read from the keyboard buffer
// between files stops the walk and the summary is still shown; any other key
// typed meanwhile is swallowed.
#include <gtest/gtest.h>

#include "menu_scan_machine.h"
#include "zrvo/scan/run_scan.h"

namespace zrvo_scan_test {
namespace {

const std::string kWindowHeader = "\n\r" + kTitle + "\n\r\n\rScanning for known viruses.\n\r";

std::string Summary(unsigned files, unsigned infections) {
    if (files == 0)
        return "\n\r" + kTitle + "\n\r\n\r File(s) not found.\n\r";
    std::string text =
        "\n\r" + kTitle + "\n\r\n\r\n\r" + std::to_string(files) + " files have been checked.";
    if (infections == 0)
        return text + "\n\r No viruses found.\n\r";
    return text + "\n\rFound " + std::to_string(infections) + " infection incident(s)\n\r";
}

const std::string kFind =
    "\n\r\n\rFound Virus 'Test.Alpha' in C:\\SUB\\A.COM."
    "\n\r       C)lean , D)elete , R)ename , N)o change ?No change\n\r";

TEST(BreakKey, StopsTheWalkBetweenFilesAndTheSummaryIsShown) {
    struct Case {
        const char* name;
        bool infected;  // SUB\A.COM
        const char* keys;
        int8_t result;
        std::string scanned;  // what the window shows between the header and the summary
        unsigned files;
    };
    const std::string a = "\n\rScanning C:\\SUB\\A.COM";
    const std::string b = "\n\rScanning C:\\SUB\\B.COM";
    const std::string c = "\n\rScanning C:\\C.COM";
    const Case cases[] = {
        // Seen before a file is counted: the rest of the directory and the levels
        // above are left.
        {"ctrl-c before the second file", false, "IDLE @CTRL-C", -1, a, 1},
        {"ctrl-break before the second file", false, "IDLE @CTRL-BREAK", -1, a, 1},
        {"ctrl-c before the first file", false, "@CTRL-C", -1, "", 0},
        // Seen after a find: the files left in the directory are still scanned.
        {"ctrl-c after a find", true, "IDLE @CTRL-C", -1, a + kFind + b, 2},
        {"another key", false, "@x IDLE @ESC", 0, a + b + c, 3},
    };
    for (const Case& k : cases) {
        MenuScanMachine machine;
        machine.WriteFile('C', "SUB\\A.COM", k.infected ? AlphaInfectedCom() : CleanCom());
        machine.WriteFile('C', "SUB\\B.COM", CleanCom());
        machine.WriteFile('C', "C.COM", CleanCom());
        zrvo::ScanOptions options = Options("C:\\", true, false);
        const MenuRun run = machine.Run(
            [&] {
                zrvo::ScanState state;
                state.memoryAndBootChecked = true;
                EXPECT_EQ(zrvo::RunScan(state, options), k.result) << k.name;
            },
            k.keys);
        EXPECT_EQ(run.console, kWindowHeader + k.scanned + Summary(k.files, k.infected ? 1 : 0))
            << k.name;
    }
}

}  // namespace
}  // namespace zrvo_scan_test
