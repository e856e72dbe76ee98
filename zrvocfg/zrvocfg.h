// ZRVOCFG, the sensor configuration program: with arguments it switches the
// running sensor's settings; without, it edits ZRVOVT.CFG on its screens.
#pragma once

#include <string_view>

namespace zrvocfg {

enum ExitStatus : int {
    kDone = 0,
    kFileError = 1,  // ZRVOVT.CFG could not be created, written or saved
};

// Runs ZRVOCFG with the DOS command tail; returns the exit status.
int Main(std::string_view commandTail);

}  // namespace zrvocfg
