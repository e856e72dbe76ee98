// Installation and uninstall with the disk refusing its N-th change, and with
// the allocator failing its N-th block, for N = 1, 2, ... until the run goes
// through untouched: after every run AUTOEXEC.BAT is the old file or the new
// one, never cut or empty, its backup holds the old one whenever it changed,
// and the file system is clean.
#include <gtest/gtest.h>

#include <functional>

#include "install_machine.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/write_faults.h"

namespace zrvo_install_test {
namespace {

constexpr std::string_view kOldAutoexec = "PATH C:\\DOS\r\nVER\r\n";
constexpr std::string_view kBlockOnDisk = "ECHO OFF\r\nCD \\ZRVO\r\nZRVOVT\r\nCD ..\r\n";

// Enough keys for every error line a failure can show, then the way out of the menus.
std::string InstallKeys() {
    std::string keys = "ENTER ENTER ENTER ENTER";
    for (int i = 0; i < 16; ++i)
        keys += " SPACE";
    return keys + " ENTER ESC ESC ESC";
}

// Runs the program; a run that ends because its keys ran out still ends.
void RunToTheEnd(InstallMachine& m) {
    try {
        m.Run();
    } catch (const platform::MachineError&) {
    }
}

struct Fault {
    const char* name;
    std::function<void(long)> arm;    // makes the N-th write or block fail
    std::function<bool(long)> taken;  // did the run reach the N-th?
    std::function<void()> disarm;
};

const Fault kFaults[] = {
    {"write", [](long n) { platform::write_faults::FailWrite(n); },
     [](long n) { return platform::write_faults::WritesSeen() >= n; },
     [] { platform::write_faults::FailWrite(0); }},
    {"block", [](long n) { platform::heap::FailAfter(n - 1); },
     [](long) { return platform::heap::Refusals() > 0; }, [] { platform::heap::FailAfter(-1); }},
};

TEST(FaultLoopTest, InstallationNeverCutsAutoexec) {
    for (const Fault& fault : kFaults) {
        for (long n = 1;; ++n) {
            InstallMachineOptions options;
            options.files.files.push_back({"AUTOEXEC.BAT", std::string(kOldAutoexec)});
            InstallMachine m(InstallKeys(), options);
            fault.arm(n);
            RunToTheEnd(m);
            const bool reached = fault.taken(n);
            fault.disarm();
            const std::string autoexec = m.ReadC("AUTOEXEC.BAT");
            const std::string installed = std::string(kBlockOnDisk) + std::string(kOldAutoexec);
            EXPECT_TRUE(autoexec == kOldAutoexec || autoexec == installed)
                << fault.name << " " << n << ": " << autoexec;
            if (autoexec == installed) {
                EXPECT_EQ(m.ReadC("AUTOEXEC.HVX"), kOldAutoexec) << fault.name << " " << n;
            }
            EXPECT_EQ(m.ReadC("ZRVOAUTO.NEW"), "") << fault.name << " " << n;
            EXPECT_EQ(m.CheckC(), "") << fault.name << " " << n;
            if (!reached) {
                EXPECT_EQ(autoexec, installed) << fault.name << ": the run without a fault";
                break;
            }
        }
    }
}

TEST(FaultLoopTest, UninstallNeverCutsAutoexec) {
    const std::string installed = std::string(kBlockOnDisk) + std::string(kOldAutoexec);
    for (const Fault& fault : kFaults) {
        for (long n = 1;; ++n) {
            InstallMachineOptions options;
            options.files.directories = {"ZRVO"};
            options.files.files = {{"ZRVO\\ZRVO.EXE", "MZ"}, {"AUTOEXEC.BAT", installed}};
            InstallMachine m("ENTER DOWN ENTER ENTER ENTER ESC ESC", options);
            fault.arm(n);
            RunToTheEnd(m);
            const bool reached = fault.taken(n);
            fault.disarm();
            const std::string autoexec = m.ReadC("AUTOEXEC.BAT");
            EXPECT_TRUE(autoexec == installed || autoexec == kOldAutoexec)
                << fault.name << " " << n << ": " << autoexec;
            EXPECT_EQ(m.CheckC(), "") << fault.name << " " << n;
            if (!reached) {
                EXPECT_EQ(autoexec, kOldAutoexec) << fault.name << ": the run without a fault";
                EXPECT_EQ(m.ReadC("AUTOEXEC.HVX"), "");
                break;
            }
        }
    }
}

}  // namespace
}  // namespace zrvo_install_test
