// The reset entry FFFF:0000, the memory-size word, and the fresh boot that a
// restart leads to at the next program start.
#include "platform/bios.h"
#include "platform/bios/hardware_state.h"
#include "platform/dos.h"
#include "platform/memory.h"

namespace platform {

namespace bios {

uint16_t MemorySizeKb() {
    return memory::ReadWord({0x40, 0x13});
}

void Restart() {
    Hardware& hardware = CurrentHardware();
    hardware.record.restartPending = true;
    hardware.SaveRecord();
    Exit(0);
}

}  // namespace bios

namespace {

bool Exists(std::string_view path, bool directory) {
    uint8_t attributes = 0;
    if (Failed(dos::GetAttributes(path, attributes)))
        return false;
    return bool(attributes & kDirectory) == directory;
}

std::optional<std::string> ReadWhole(std::string_view path) {
    dos::Handle handle;
    if (Failed(dos::Open(path, dos::kOpenRead, handle)))
        return std::nullopt;
    std::string text;
    uint8_t buffer[4096];
    uint16_t count = 0;
    while (!Failed(dos::Read(handle, buffer, count)) && count > 0 && text.size() < (1u << 20))
        text.append(reinterpret_cast<const char*>(buffer), count);
    static_cast<void>(dos::Close(handle));
    return text;
}

}  // namespace

void StartHardware(Hardware& hardware) {
    if (!hardware.record.restartPending)
        return;
    // A fresh boot: the sensor is resident exactly when C:'s AUTOEXEC.BAT loads it.
    BootDisk disk;
    disk.readFile = ReadWhole;
    disk.isFile = [](std::string_view path) { return Exists(path, false); };
    disk.isDirectory = [](std::string_view path) {
        std::string full;
        return path.size() == 3 ? !Failed(dos::Truename(path, full)) : Exists(path, true);
    };
    SensorAtBoot sensor;
    if (auto autoexec = ReadWhole("C:\\AUTOEXEC.BAT"))
        sensor = SensorFromAutoexec(*autoexec, disk);
    hardware.record.restartPending = false;
    hardware.record.sensorResident = sensor.resident;
    hardware.record.sensorWord = sensor.word;
    ++hardware.record.boots;
    hardware.sensorSetPending = false;
    hardware.SaveRecord();
}

}  // namespace platform
