// The walk of a scan run: the target split into a directory and a file spec,
// subdirectories before files, the names never scanned, the scan loop that
// rescans a cleaned file, and the break keys read between files.
#pragma once

#include <string>
#include <string_view>

#include "zrvo/scan/scan_state.h"

namespace zrvo {

// Cuts path down to the directory to walk and sets state.fileSpec. The current
// directories are as they were afterwards.
void SplitTargetPath(ScanState& state, std::string& path);

// Walks directory (its subdirectories too when includeSubdirectories) with the
// target's drive current. −1 when the walk must stop (break key, a directory that
// cannot be entered, no memory for the level), else 0.
int WalkDirectory(ScanState& state, std::string_view directory, bool includeSubdirectories);

// Takes a waiting key from the BIOS keyboard buffer, whatever it is: true for
// Ctrl-C or Ctrl-Break.
bool BreakKeyPressed();

}  // namespace zrvo
