// Program files for the file-scan tests: a machine whose drive C: is a fresh
// temporary folder, bytes written there, and one call that scans them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "tests/support/test_machine.h"

namespace engine::testing {

struct ScanResult {
    uint16_t number = 0;
    std::string name;
    uint8_t packerKind = 0;
};

class ProgramFiles {
  public:
    // Writes the file into C:\ and returns its DOS path for ScanFile.
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        machine_.folder('C').Write(
            name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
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
    zorvo::testing::TestMachine machine_;  // C: a fresh temporary folder, start C:\.
};

}  // namespace engine::testing
