// Program files for the file-scan tests: a machine whose drive C: is a fresh
// temporary folder, bytes written there, and one call that scans them.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/machine.h"

namespace engine::testing {

struct ScanResult {
    uint16_t number = 0;
    std::string name;
    uint8_t packerKind = 0;
};

class ProgramFiles {
  public:
    ProgramFiles() {
        folder_ = std::filesystem::temp_directory_path() /
                  ("zorvo-engine-" + std::to_string(::getpid()) + "-" + std::to_string(serial_++));
        std::filesystem::create_directories(folder_);
        platform::MachineConfig config;
        config.drives[2].kind = platform::DriveConfig::Kind::Folder;
        config.drives[2].path = folder_;
        config.start = "C:\\";
        config.waiting = false;
        machine_ = std::make_unique<platform::Machine>(config);
        machine_->CaptureOutput(true);
    }
    ~ProgramFiles() {
        machine_.reset();
        std::filesystem::remove_all(folder_);
    }
    ProgramFiles(const ProgramFiles&) = delete;
    ProgramFiles& operator=(const ProgramFiles&) = delete;

    // Writes the file into C:\ and returns its DOS path for ScanFile.
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(folder_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return "C:\\" + name;
    }

    ScanResult Scan(const std::vector<uint8_t>& bytes, const std::string& name = "TEST.COM") {
        return ScanPath(Put(name, bytes));
    }

    static ScanResult ScanPath(const std::string& path) {
        VirusName name;
        name.fill('?');
        ScanResult result;
        result.number = ScanFile(path, name, result.packerKind);
        result.name = name.data();
        return result;
    }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<platform::Machine> machine_;
    static inline int serial_ = 0;
};

}  // namespace engine::testing
