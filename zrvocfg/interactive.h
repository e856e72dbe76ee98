// The interactive mode: ZRVOVT.CFG loaded, the sensor asked for its word, the
// screens, then the two questions (tell the sensor, save the file).
#pragma once

namespace zrvocfg {

// Returns the exit status: 0, or 1 when the settings could not be saved.
int RunInteractive();

}  // namespace zrvocfg
