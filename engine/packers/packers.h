// The four compressed-executable kinds: a check on the bytes ScanFile holds,
// and a scan that unpacks into an image and runs TraceAndMatch on it.
// Scans return 1 (virus found), 0 (not), or -1 when memory cannot be had.
#pragma once

#include "engine/scan_state.h"

namespace engine {

bool PkliteCheck(const ScanState& state);
int PkliteScan(ScanState& state);

bool LzexeCheck(const ScanState& state);
int LzexeScan(ScanState& state);

bool Z1Check(const ScanState& state);
int Z1Scan(ScanState& state);

bool Z2Check(const ScanState& state);
int Z2Scan(ScanState& state);

}  // namespace engine
