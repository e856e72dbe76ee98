// The machine the programs run on: drives, BIOS disks, memory, CMOS, keyboard,
// console, sensor and clock, built from a machine file or, in tests, from a
// MachineConfig filled in code. The DOS and BIOS services reach it through
// Machine::Current().
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_config.h"
#include "platform/program.h"

namespace platform {

// Reads a machine file (TOML); throws MachineError "FILE:LINE: key: fault".
MachineConfig LoadMachineFile(const std::filesystem::path& file);
// The default machine: A: = distribution folder, C: = host current directory, start A:\.
MachineConfig DefaultMachine(const std::filesystem::path& distributionFolder);

class MachineState;  // everything the services act on; private to platform/

class Machine {
  public:
    // Builds every drive, disk and the memory; throws MachineError on a bad description.
    explicit Machine(const MachineConfig& config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    static Machine& Current();  // throws MachineError when no machine is running
    MachineState& State() { return *state_; }
    const MachineConfig& Config() const { return config_; }

    // Runs one program on this machine (as current): returns its DOS return code.
    // A MachineError inside propagates to the caller.
    int Run(const ProgramMain& main, std::string_view commandTail);

    // What the machine left out when it was built, one line each (a hard disk
    // without a partition record); the host runner shows them on standard error.
    const std::vector<std::string>& Notices() const;

    // What the program wrote while output is captured (tests).
    const std::string& StdoutBytes() const;
    const std::string& ConsoleBytes() const;
    void ClearOutput();
    // Test machines capture instead of writing to the process's stdout and terminal.
    // Captured stdout holds the exact bytes, as when redirected to a file.
    void CaptureOutput(bool capture);
    // Captured stdout as a terminal would receive it: the screen's line view of
    // standard and console output (code page 437 as UTF-8, moves as control
    // sequences).
    void ShowStdoutAsTerminal(bool terminal);
    // Writes standard output and the terminal's view to these descriptors instead
    // of the process's own (tests of what a pipe and a terminal receive).
    void UseHostOutput(int stdoutFd, int consoleFd);
    // The termination signal that ended the last run, 0 when none did.
    int TerminatedBy() const { return terminatedBy_; }
    // Keys to type (key script syntax), appended after what is still queued.
    void TypeKeys(std::string_view script);
    // The screen as a screen file, and the screen files the key script's SNAP took.
    std::string ScreenFile() const;
    const std::vector<std::string>& Snapshots() const;

  private:
    MachineConfig config_;
    std::unique_ptr<MachineState> state_;
    int terminatedBy_ = 0;
};

}  // namespace platform
