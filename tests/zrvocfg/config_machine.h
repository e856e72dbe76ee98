// A machine for ZRVOCFG tests: C: a temporary folder holding C:\ZRVO, the
// program run as C:\ZRVO\ZRVOCFG.EXE, the sensor resident or not, and a state
// file, so that what the sensor was told can be read back after the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/machine.h"
#include "tests/support/temp_dir.h"

namespace zrvocfg::testing {

struct Sensor {
    bool resident = false;
    uint16_t word = 0;
};

// The config of such a machine; the caller may change it before building one.
platform::MachineConfig ConfigMachine(const zorvo::testing::TempDir& root, Sensor sensor,
                                      const std::string& keys = "");

// The sensor's state as the state file keeps it after a run.
Sensor SensorInStateFile(const platform::MachineConfig& config);

// The word a later program run on the same machine gets from the sensor.
std::optional<uint16_t> SensorSeenByNextRun(const platform::MachineConfig& config);

// 274 bytes of the default record, as the file holds them.
std::string DefaultRecordBytes();

// A golden file beside the tests.
std::string Golden(const std::string& name);
// Compares a screen file with golden/NAME.txt. With ZORVO_UPDATE_GOLDEN=1 in the
// environment the screen is written there instead (review it, then keep it).
void ExpectGoldenScreen(const std::string& name, const std::string& screenFile);

}  // namespace zrvocfg::testing
