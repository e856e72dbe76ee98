// ScanFile (declared in engine.h) and the wrapper check it makes on COM-type
// files, exposed for the tests.
#pragma once

#include "engine/engine.h"
#include "engine/scan_state.h"

namespace engine {

// A COM-type file that starts with a call into the 19-byte wrapper sequence
// keeps its own first three bytes inside the wrapper: they are put back at the
// start of the scan buffer. Any other file is left as read.
void RestoreWrappedStart(ScanState& state);

}  // namespace engine
