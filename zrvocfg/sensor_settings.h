// ZRVOVT.CFG, the resident sensor's settings: the 274-byte SensorSettings record,
// the default record built into ZRVOCFG, and loading and saving the file beside
// the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace zrvocfg {

constexpr size_t kSettingsSize = 274;
constexpr size_t kMessageSize = 40;
constexpr size_t kExceptionCount = 10;
constexpr size_t kExceptionSize = 13;  // NAME.EXT and its NUL
constexpr size_t kReservedSize = 100;

// Bits of the settings word (1 = on).
enum SettingsBit : uint16_t {
    kSignOnScreen = 0x0001,
    kFaceMark = 0x0002,
    kSensorActive = 0x0004,
    kContinueOperation = 0x0040,
    kExceptionCheck = 0x0080,
    kBootWriteProtect = 0x0100,
    kFloppyBootCheck = 0x0200,
    kLowLevelDiskIo = 0x0400,
    kAbnormalFileOpen = 0x1000,
    kAbnormalResident = 0x4000,
    kBootSecurity = 0x8000,
};

// The file's only content; the fields in file order. Words are little-endian in
// the file (EncodeSettings, DecodeSettings).
struct SensorSettings {
    uint16_t settingsWord = 0;
    // The text as typed; a NUL ends it when it is shorter than the field.
    char warningMessage[kMessageSize] = {};
    // NAME.EXT, upper case, NUL-terminated; an entry starting with NUL is empty.
    char exceptions[kExceptionCount][kExceptionSize] = {};
    uint8_t reserved[kReservedSize] = {};
    uint16_t reservedWord = 0;
};

using SettingsBytes = std::array<uint8_t, kSettingsSize>;

SettingsBytes EncodeSettings(const SensorSettings& settings);
SensorSettings DecodeSettings(std::span<const uint8_t, kSettingsSize> bytes);

// Word 0xFBFF (every switch but low-level disk I/O control), the message
// "Contact a Software Engineer for Help.", no exceptions, reserved bytes zero.
SensorSettings DefaultSensorSettings();

// The warning message as text: at most 40 characters, up to its NUL.
std::string_view WarningMessage(const SensorSettings& settings);

// "DIR\ZRVOVT.CFG" for a program path "DIR\PROGRAM.EXE". A path without a
// backslash names the program in the current directory of its drive
// ("A:ZRVOCFG.EXE" gives "A:ZRVOVT.CFG", "ZRVOCFG.EXE" gives "ZRVOVT.CFG").
std::string SettingsPath(std::string_view programPath);

// ZRVOVT.CFG while the interactive mode runs: opened once by LoadSensorSettings,
// closed by CloseSensorSettings (or when the object goes).
class SettingsFile {
  public:
    SettingsFile() = default;
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    const std::string& path() const { return path_; }
    bool isOpen() const { return open_; }
    // The file held 274 bytes or more when it was loaded.
    bool readWhole() const { return readWhole_; }

  private:
    friend SensorSettings LoadSensorSettings(std::string_view, SettingsFile&);
    friend bool SaveSensorSettings(SettingsFile&, const SensorSettings&);
    friend void CloseSensorSettings(SettingsFile&);
    std::string path_;
    platform::dos::Handle handle_ = 0;
    bool open_ = false;
    bool readWhole_ = false;
};

// Reads ZRVOVT.CFG beside the program, or creates it from the default record
// (completed by the bytes of a short file). When it cannot be created or written
// whole, prints the error line and ends the program with exit code 1.
SensorSettings LoadSensorSettings(std::string_view programPath, SettingsFile& file);

// Writes the record as the file's first 274 bytes; bytes beyond them are kept.
// The new file is written whole under a temporary name before it takes the
// old one's place, so a save that fails (a full or write-protected disk) leaves
// the old file as it was. False when the settings were not saved. The file is
// closed afterwards in either case.
bool SaveSensorSettings(SettingsFile& file, const SensorSettings& settings);

void CloseSensorSettings(SettingsFile& file);

}  // namespace zrvocfg
