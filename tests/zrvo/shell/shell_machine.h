// Test machines for the menu program: a distribution drive A: with a pattern
// file, a hard-disk drive C:, key scripts, and screen files compared whole
// against golden files beside the tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tests/support/test_machine.h"
#include "zrvo/shell/shell.h"

namespace zrvo_shell_test {

struct ShellMachineOptions {
    bool monochrome = false;       // the machine starts in text mode 7
    bool patternFile = true;       // HVX$PTN.101 on A:
    bool emptyFloppyB = false;     // B: a floppy drive without a diskette
    bool writeProtectedB = false;  // B: a 1.44 MB diskette with its write-protect tab set
};

// A: (the start drive) and C: as temporary folders.
class ShellMachine {
  public:
    explicit ShellMachine(std::string_view keys, ShellMachineOptions options = {});
    zorvo::testing::TestMachine& operator*() { return *machine_; }
    zorvo::testing::TestMachine* operator->() { return machine_.get(); }
    const zorvo::testing::TempDir& folder(char drive) const { return drive == 'A' ? a_ : c_; }

    // Runs the menu program with these screens behind the items.
    int Run(const zrvo::shell::MenuScreens& screens = zrvo::shell::ShellScreens());

  private:
    zorvo::testing::TempDir a_;
    zorvo::testing::TempDir c_;
    zorvo::testing::TempDir images_;
    std::unique_ptr<zorvo::testing::TestMachine> machine_;
};

// The golden screen file tests/zrvo/shell/golden/NAME.txt. With ZORVO_UPDATE_GOLDEN=1
// in the environment the screen is written there instead (review it, then keep it).
void ExpectGoldenScreen(std::string_view name, const std::string& screenFile);

// The character and the attribute of a cell in a screen file (1-based column and row).
std::string CellText(const std::string& screenFile, int x, int y, int width);
int CellAttribute(const std::string& screenFile, int x, int y);

}  // namespace zrvo_shell_test
