// The machine the programs run on: drives, BIOS disks, memory, CMOS, keyboard,
// console, sensor and clock, built from a machine file or, in tests, from a
// MachineConfig filled in code. The DOS and BIOS services reach it through
// Machine::Current().
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos_types.h"
#include "platform/program.h"

namespace platform {

// A fault of the machine description or of the host (bad machine file, image that
// is not FAT, keyboard exhausted). The runner prints what() on one line of stderr
// and ends with status 3.
class MachineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct DriveConfig {
    enum class Kind { None, Folder, Image, EmptyRemovable };
    Kind kind = Kind::None;
    std::filesystem::path path;  // the host folder or the image file
    int partition = 0;           // image: 0 = whole image (floppy), N = primary partition N
    bool removable = false;
    bool remote = false;
    bool readOnly = false;
    bool writeProtected = false;  // floppy image with its write-protect tab set
    std::optional<std::string> label;
    std::optional<uint32_t> serial;
};

struct DiskGeometry {
    uint16_t cylinders = 0;
    uint8_t heads = 0;
    uint8_t sectors = 0;
};

struct MachineConfig {
    std::filesystem::path machineFile;  // empty for the default and test machines
    std::filesystem::path stateFile;    // sensor and restart state; empty: kept in memory only
    std::string start = "A:\\";
    std::string programDir;  // DOS path of the program's folder; default: the start folder
    bool monochrome = false;
    uint8_t dosMajor = 6, dosMinor = 22;
    char lastDrive = 'E';
    std::optional<DosDate> clockDate;  // a fixed clock; default: the host's local time
    std::optional<DosTime> clockTime;
    std::array<DriveConfig, 26> drives;        // index 0 = A:
    std::map<uint8_t, DiskGeometry> geometry;  // BIOS unit -> geometry override
    std::filesystem::path memoryDump;
    std::optional<uint16_t> firstMcb;
    uint16_t memoryKb = 640;
    std::map<uint8_t, uint8_t> cmos;
    bool sensorLoaded = false;
    uint16_t sensorWord = 0;
    std::string keyScript;                    // ZORVO_KEYS first, then the machine file's
    std::filesystem::path screenFolder;       // ZORVO_SCREEN: where screen files are written
    bool waiting = true;                      // delays and idle calls really wait
    std::string programName = "PROGRAM.EXE";  // the running program's DOS file name
};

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
