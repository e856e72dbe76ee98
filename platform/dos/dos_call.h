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

// The drive a DOS call numbers (0 = the default drive, 1 = A:) as an index into
// the machine's drives (0 = A:); InvalidDrive when the machine has none there.
inline DosError DriveIndex(const MachineState& state, uint8_t drive, uint8_t& index) {
    index = drive == 0 ? state.currentDrive : static_cast<uint8_t>(drive - 1);
    if (index >= state.drives.size() || !state.drives[index])
        return DosError::InvalidDrive;
    return DosError::None;
}

// A DosPath for the length of one DOS call: one of the machine's kept ones
// while any is free.
class ScratchPath {
  public:
    explicit ScratchPath(MachineState& state) : state_(state) {
        if (state.scratchPathsTaken < state.scratchPaths.size())
            path_ = &state.scratchPaths[state.scratchPathsTaken++];
        else
            path_ = &own_;
    }
    ~ScratchPath() {
        if (path_ != &own_)
            --state_.scratchPathsTaken;
    }
    ScratchPath(const ScratchPath&) = delete;
    ScratchPath& operator=(const ScratchPath&) = delete;
    DosPath& operator*() { return *path_; }

  private:
    MachineState& state_;
    DosPath own_;
    DosPath* path_;
};

}  // namespace platform
