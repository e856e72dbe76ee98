// Test machines for ZRVOCFG.
#include "config_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/sensor.h"
#include "tests/support/test_machine.h"
#include "zrvocfg/sensor_link.h"

namespace zrvocfg::testing {

// Builds machine configs over a temporary folder and reads back what a run left behind, either
// straight from the state file or by running a second program. Both ways need the config the run
// used, since its state file path is the link between runs. The rest supplies expected record
// bytes and screens.
platform::MachineConfig ConfigMachine(const zorvo::testing::TempDir& root, Sensor sensor,
                                      const std::string& keys) {
    std::filesystem::create_directories(root / "c/ZRVO");
    platform::MachineConfig config;
    platform::DriveConfig& c = config.drives[2];
    c.kind = platform::DriveConfig::Kind::Folder;
    c.path = root / "c";
    config.start = "C:\\";
    config.programDir = "C:\\ZRVO";
    config.programName = "ZRVOCFG.EXE";
    config.stateFile = root / "machine.state";
    config.sensorLoaded = sensor.resident;
    config.sensorWord = sensor.word;
    config.keyScript = keys;
    zorvo::testing::MakeTestConfig(config);
    return config;
}

Sensor SensorInStateFile(const platform::MachineConfig& config) {
    auto record = platform::ReadStateFile(config.stateFile);
    if (!record)
        return {};
    return {record->sensorResident, record->sensorWord};
}

// Stays empty when QuerySensor returns non-zero, so a missing sensor differs from a word of 0.
std::optional<uint16_t> SensorSeenByNextRun(const platform::MachineConfig& config) {
    zorvo::testing::TestMachine next(config);
    std::optional<uint16_t> seen;
    next.Run([&](std::string_view) {
        uint16_t word = 0;
        if (QuerySensor(word) == 0)
            seen = word;
        return 0;
    });
    return seen;
}

std::string DefaultRecordBytes() {
    std::string bytes(274, '\0');
    bytes[0] = '\xFF';
    // The word is stored low byte first: FF FB is 0xFBFF.
    bytes[1] = '\xFB';
    const std::string message = "Contact a Software Engineer for Help.";
    // The 37 characters fill offsets 2 to 38; replacing an equal length keeps the record at 274
    // bytes.
    bytes.replace(2, message.size(), message);
    return bytes;
}

// Binary mode keeps CR LF pairs intact; a file that cannot be opened gives an empty string.
std::string Golden(const std::string& name) {
    std::ifstream in(std::string(ZRVOCFG_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ExpectGoldenScreen(const std::string& name, const std::string& screenFile) {
    const std::string path = std::string(ZRVOCFG_GOLDEN_DIR) + "/" + name + ".txt";
    const char* update = std::getenv("ZORVO_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites the file, and then nothing is compared.
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << screenFile;
        return;
    }
    EXPECT_EQ(screenFile, Golden(name + ".txt")) << "screen " << name;
}

}  // namespace zrvocfg::testing
