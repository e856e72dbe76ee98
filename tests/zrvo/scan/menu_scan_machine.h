// A test machine for the menu program's scan runs: the command-line scanner's test
// machine (folder drives, fixed clock, compiled test patterns), with each body run
// as the menu program runs a scan: the pattern file loaded, critical errors failed
// by the program's handler, DOS break checking off.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "scan_machine.h"
#include "zrvo/scan/run_scan.h"

namespace zrvo_scan_test {

using zrvoscan_test::AlphaInfectedCom;
using zrvoscan_test::CleanCom;
using zrvoscan_test::CrLf;

struct MenuRun {
    std::string console;  // direct console output: the output window's text
    std::string out;      // standard output: the bells of the DOS display-string service
};

// A fixed chain of memory blocks and the BIOS memory size of 640 KB, with the
// resident signature of the test patterns at a linear address when given.
void LayOutMemory(std::optional<uint32_t> signatureAt = std::nullopt);
// The progress text of CheckMemory over that chain, its figures up to `to`.
std::string MemoryProgress(unsigned to = 640);

inline const std::string kTitle = zrvo::kScanTitleLine;
inline const std::string kDateLine = "\nDATE : 3/7/1992 , TIME : 09:05:03.\n";

class MenuScanMachine : public zrvoscan_test::ScanMachine {
  public:
    MenuScanMachine();
    using zrvoscan_test::ScanMachine::Run;  // ZRVOSCAN with a command tail
    // Runs body on a fresh machine built from config, after the memory chain is laid out.
    MenuRun Run(const std::function<void()>& body, std::string_view keys = "");
};

// Options for a run on target that takes No change without asking.
zrvo::ScanOptions Options(std::string target, bool subdirectories = true, bool report = true);

}  // namespace zrvo_scan_test
