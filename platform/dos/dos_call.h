// What every DOS call on a path begins with, in one place.
#pragma once

#include <string_view>

#include "platform/dos/dos_path.h"
#include "platform/machine/machine_state.h"

namespace platform {

// DOS's break check (Ctrl-C is looked for at every call), then the path resolved
// against the current drive and directory.
inline DosError BeginPathCall(MachineState& state, std::string_view path, DosPath& resolved,
                              bool wildcards = false) {
    state.CheckBreak();
    return ResolvePath(state, path, resolved, wildcards);
}

}  // namespace platform
