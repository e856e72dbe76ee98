// What a machine is made of: its drives, BIOS disk geometry, memory, CMOS,
// sensor, clock, keys and screen, as a machine file describes it or a test fills it in,
// and the error a bad description raises. The drive backends and the hardware
// need only these records, not the running machine.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/dos_types.h"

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

}  // namespace platform
