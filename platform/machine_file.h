// Finding the machine a program runs on: the machine file (TOML) named by
// ZORVO_MACHINE, or the default machine around the distribution folder.
#pragma once

#include <filesystem>

#include "platform/machine.h"

namespace platform {

// The suite's distribution folder, found from the running executable: <exe>/../dist
// in the build tree, <exe>/../share/zorvo when installed. Throws MachineError.
std::filesystem::path FindDistributionFolder();

}  // namespace platform
