// A machine for one test, in this process:
//   TestMachine m;                 // C: is a fresh temporary folder, start C:\   .
//   TestMachine m("AC", "y ESC");  // A: and C: folders, with a key script
//   m.folder('C').Write("DIR/X.COM", bytes);   // put files in place on the host
//   int status = m.Run([](std::string_view tail) { ...; return 0; }, " /S");
//   EXPECT_EQ(m.Stdout(), "...");  // exact bytes, as if stdout were redirected
// Output is captured (stdout and direct console), waiting is off (delays and idle
// calls return at once), the DOS clock is fixed at 1992-03-07 09:05:03, the
// terminal keyboard is never used: a key wait past the script throws MachineError
// ("no keyboard input left"). The machine is current while the object lives, so
// the DOS services can also be called directly in the test body.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "tests/support/temp_dir.h"

namespace zorvo::testing {

// The settings every test machine has: captured output, waiting off, fixed clock.
void MakeTestConfig(platform::MachineConfig& config);

class TestMachine {
  public:
    // One temporary folder drive for each letter of drives; start in the first's root.
    explicit TestMachine(std::string_view drives = "C", std::string_view keys = "");
    // A machine from a config the test filled; MakeTestConfig is applied to it
    // (a clock the config sets is kept).
    explicit TestMachine(platform::MachineConfig config);

    platform::Machine& machine() { return *machine_; }
    const platform::MachineConfig& config() const { return machine_->Config(); }
    // The temporary folder behind a drive made by the first constructor.
    const TempDir& folder(char drive) const;

    int Run(const platform::ProgramMain& main, std::string_view tail = "");
    const std::string& Stdout() const { return machine_->StdoutBytes(); }
    const std::string& Console() const { return machine_->ConsoleBytes(); }
    // The screen as it stands, as a screen file; the screen files that the key
    // script's SNAP took, in order (SNAP keeps them here without a folder).
    std::string ScreenFile() const { return machine_->ScreenFile(); }
    const std::vector<std::string>& Snapshots() const { return machine_->Snapshots(); }

  private:
    std::array<std::unique_ptr<TempDir>, 26> folders_;
    std::unique_ptr<platform::Machine> machine_;
};

// The first 256 bytes of a DOS file on the current machine, "<none>" when it
// cannot be opened.
std::string ReadDosFile(std::string_view path);

}  // namespace zorvo::testing
