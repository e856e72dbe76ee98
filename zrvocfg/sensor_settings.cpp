// ZRVOVT.CFG: the record's layout, the default record, and the file beside the
// program, loaded at the start of the interactive mode and saved at its end.
#include "zrvocfg/sensor_settings.h"

#include <algorithm>
#include <cstring>

#include "platform/little_endian.h"
#include "platform/program.h"
#include "scan-common/replace_file.h"
#include "zrvocfg/print_text.h"

namespace zrvocfg {

namespace dos = platform::dos;
using platform::DosError;
using platform::Failed;

namespace {

constexpr size_t kMessageOffset = 2;
constexpr size_t kExceptionsOffset = kMessageOffset + kMessageSize;                       // 42
constexpr size_t kReservedOffset = kExceptionsOffset + kExceptionCount * kExceptionSize;  // 172
constexpr size_t kReservedWordOffset = kReservedOffset + kReservedSize;                   // 272
static_assert(kReservedWordOffset + 2 == kSettingsSize);

constexpr char kDefaultMessage[] = "Contact a Software Engineer for Help.";
constexpr uint16_t kDefaultWord = 0xFBFF;

// The names a save goes through: the new record is written whole under the
// first; the old file steps aside under the second until the new one is in place.
constexpr char kNewName[] = "ZRVOVT.NEW";
constexpr char kOldName[] = "ZRVOVT.OLD";

// The directory part of the settings path, with its separator ("C:\ZRVO\", "A:", "").
std::string Folder(std::string_view settingsPath) {
    size_t cut = settingsPath.find_last_of("\\:");
    return cut == std::string_view::npos ? std::string()
                                         : std::string(settingsPath.substr(0, cut + 1));
}

bool WriteAll(dos::Handle handle, std::span<const uint8_t> bytes) {
    uint16_t written = 0;
    return !Failed(dos::Write(handle, bytes, written)) && written == bytes.size();
}

// Copies what the old file holds beyond its first 274 bytes.
bool CopyTail(dos::Handle from, dos::Handle to) {
    uint32_t position = 0;
    if (Failed(dos::Seek(from, static_cast<int32_t>(kSettingsSize), dos::kSeekSet, position)))
        return false;
    std::array<uint8_t, 512> buffer{};
    for (;;) {
        uint16_t count = 0;
        if (Failed(dos::Read(from, buffer, count)))
            return false;
        if (count == 0)
            return true;
        if (!WriteAll(to, std::span(buffer).first(count)))
            return false;
    }
}

}  // namespace

SettingsBytes EncodeSettings(const SensorSettings& settings) {
    SettingsBytes bytes{};
    platform::le::Put16(&bytes[0], settings.settingsWord);
    std::memcpy(&bytes[kMessageOffset], settings.warningMessage, kMessageSize);
    std::memcpy(&bytes[kExceptionsOffset], settings.exceptions, kExceptionCount * kExceptionSize);
    std::memcpy(&bytes[kReservedOffset], settings.reserved, kReservedSize);
    platform::le::Put16(&bytes[kReservedWordOffset], settings.reservedWord);
    return bytes;
}

SensorSettings DecodeSettings(std::span<const uint8_t, kSettingsSize> bytes) {
    SensorSettings settings;
    settings.settingsWord = platform::le::Get16(&bytes[0]);
    std::memcpy(settings.warningMessage, &bytes[kMessageOffset], kMessageSize);
    std::memcpy(settings.exceptions, &bytes[kExceptionsOffset], kExceptionCount * kExceptionSize);
    std::memcpy(settings.reserved, &bytes[kReservedOffset], kReservedSize);
    settings.reservedWord = platform::le::Get16(&bytes[kReservedWordOffset]);
    return settings;
}

SensorSettings DefaultSensorSettings() {
    SensorSettings settings;
    settings.settingsWord = kDefaultWord;
    std::memcpy(settings.warningMessage, kDefaultMessage, sizeof kDefaultMessage);
    return settings;
}

std::string_view WarningMessage(const SensorSettings& settings) {
    const char* text = settings.warningMessage;
    return {text, static_cast<size_t>(std::find(text, text + kMessageSize, '\0') - text)};
}

std::string SettingsPath(std::string_view programPath) {
    return Folder(programPath) + "ZRVOVT.CFG";
}

SettingsFile::~SettingsFile() {
    CloseSensorSettings(*this);
}

SensorSettings LoadSensorSettings(std::string_view programPath, SettingsFile& file) {
    CloseSensorSettings(file);
    file.path_ = SettingsPath(programPath);
    file.readWhole_ = false;
    SettingsBytes bytes = EncodeSettings(DefaultSensorSettings());

    if (!Failed(dos::Open(file.path_, dos::kOpenReadWrite, file.handle_))) {
        file.open_ = true;
        uint16_t count = 0;
        // A failed read counts as a short file.
        if (Failed(dos::Read(file.handle_, bytes, count)))
            count = 0;
        if (count == kSettingsSize) {
            file.readWhole_ = true;
            return DecodeSettings(bytes);
        }
        // A short read may have placed its bytes at the start and nothing else:
        // what came in stays, the rest is the default record's.
        SettingsBytes completed = EncodeSettings(DefaultSensorSettings());
        std::copy_n(bytes.begin(), count, completed.begin());
        bytes = completed;
        CloseSensorSettings(file);
    }

    if (Failed(dos::Create(file.path_, 0, file.handle_))) {
        PrintText("\nCreate configuration file error.");
        platform::Exit(1);
    }
    file.open_ = true;
    if (!WriteAll(file.handle_, bytes)) {
        PrintText("\nWriting data to configuration file error.");
        CloseSensorSettings(file);
        platform::Exit(1);
    }
    return DecodeSettings(bytes);
}

bool SaveSensorSettings(SettingsFile& file, const SensorSettings& settings) {
    if (!file.open_)
        return false;
    const std::string folder = Folder(file.path_);
    const std::string newPath = folder + kNewName;
    const std::string oldPath = folder + kOldName;
    uint8_t attributes = 0;
    if (Failed(dos::GetAttributes(file.path_, attributes)))
        attributes = 0;
    attributes &= platform::kHidden | platform::kSystem;

    // Leftovers of a save that was cut short carry the suite's own names.
    scan_common::RemoveIfPresent(newPath);

    dos::Handle out = 0;
    if (Failed(dos::Create(newPath, 0, out))) {
        CloseSensorSettings(file);
        return false;
    }
    const SettingsBytes bytes = EncodeSettings(settings);
    bool written = WriteAll(out, bytes) && CopyTail(file.handle_, out);
    written = !Failed(dos::Close(out)) && written;
    CloseSensorSettings(file);
    if (!written) {
        (void)dos::Delete(newPath);
        return false;
    }
    if (attributes != 0)
        (void)dos::SetAttributes(newPath, attributes);

    return scan_common::ReplaceFile(newPath, file.path_, oldPath);
}

void CloseSensorSettings(SettingsFile& file) {
    if (!file.open_)
        return;
    (void)dos::Close(file.handle_);
    file.open_ = false;
}

}  // namespace zrvocfg
