// The resident sensor ZRVOVT as the machine simulates it: its private INT 21h
// call, its state (resident or not, settings word) kept in the machine's state
// file between program runs, and whether a fresh boot loads it.
//
// The private call: INT 21h AX = 3300h with DX = kSensorQuery is answered by a
// resident sensor with DH = kSensorPresent and BX = its settings word; DX =
// kSensorSet (the complement of the query code) with BX = a new word makes the
// sensor take that word, and the INT 12h call with AH = 33h that follows is
// accepted as the end of the exchange. Without a resident sensor DOS answers
// 3300h as "get Ctrl-Break state": DL = the state, DH unchanged, that is the
// query code's high byte 5Ah, never the presence value 76h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

constexpr uint16_t kSensorQuery = 0x5A56;
constexpr uint16_t kSensorSet = static_cast<uint16_t>(~kSensorQuery);  // 0xA5A9
constexpr uint8_t kSensorPresent = 0x76;
static_assert(kSensorPresent != kSensorQuery >> 8);

// The word a sensor works with when its ZRVOVT.CFG cannot be read: the default
// record's (every switch on except low-level disk I/O control).
constexpr uint16_t kSensorDefaultWord = 0xFBFF;

// What outlives one program run.
struct MachineRecord {
    bool sensorResident = false;
    uint16_t sensorWord = 0;
    bool restartPending = false;  // Restart was called; the next start boots afresh
    uint32_t boots = 0;           // fresh boots recorded so far
    // The machine file's [sensor] when this state began: once the user edits the
    // machine file, its new values win over the state kept so far.
    bool configLoaded = false;
    uint16_t configWord = 0;
};

// Reads the state file (TOML); nullopt when there is none. Throws MachineError
// "FILE: fault" for a state file that cannot be read.
std::optional<MachineRecord> ReadStateFile(const std::filesystem::path& file);
// Writes it whole (through a temporary file, so a killed program leaves the old
// or the new state, never half of one). Throws MachineError on failure.
void WriteStateFile(const std::filesystem::path& file, const MachineRecord& record);

// The files a fresh boot looks at, by full DOS path ("C:\\ZRVO\\ZRVOVT.COM").
struct BootDisk {
    std::function<std::optional<std::string>(std::string_view path)> readFile;
    std::function<bool(std::string_view path)> isFile;
    std::function<bool(std::string_view path)> isDirectory;
};

struct SensorAtBoot {
    bool resident = false;
    uint16_t word = 0;
};

// Runs AUTOEXEC.BAT (its text) far enough to see whether it starts ZRVOVT: the
// CD commands and drive changes are followed, a line that runs ZRVOVT (also with
// a path, or through LH/LOADHIGH) loads the sensor when the directory it names
// holds ZRVOVT.COM; the word is the first 16 bits of that directory's ZRVOVT.CFG.
// PATH is not searched, and IF, GOTO and CALL lines are not followed.
SensorAtBoot SensorFromAutoexec(std::string_view autoexec, const BootDisk& disk);

}  // namespace platform
