// The DOS directory services (39h-3Bh, 47h) and the fully qualified name (60h).
#include "platform/dos.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_call.h"
#include "platform/dos/dos_path.h"
#include "platform/machine/machine_state.h"

namespace platform::dos {
namespace {

// Demands a backslash right after the prefix, so "\FOO" covers "\FOO\BAR" but not "\FOOBAR". The
// root given as dir matches only itself; RemoveDirectory turns the root away before asking.
bool IsAtOrBelow(const std::string& path, const std::string& dir) {
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           path[dir.size()] == '\\');
}

}  // namespace

DosError MakeDirectory(std::string_view path) {
    MachineState& state = CurrentState();
    DosPath resolved;
    if (DosError e = BeginPathCall(state, path, resolved); Failed(e))
        return e;
    if (resolved.path == "\\" || resolved.device != DosPath::Device::None)
        return DosError::AccessDenied;
    // Less its leading backslash, the path must fit the current-directory limit that
    // ChangeDirectory also applies, so a directory made here is never too long to enter.
    if (resolved.path.size() - 1 > kMaxCurrentDirectory)
        return DosError::PathNotFound;
    return CallDrive(state, resolved.drive, true,
                     [&] { return state.drives[resolved.drive]->MakeDirectory(resolved.path); });
}

DosError RemoveDirectory(std::string_view path) {
    MachineState& state = CurrentState();
    DosPath resolved;
    if (DosError e = BeginPathCall(state, path, resolved); Failed(e))
        return e;
    if (resolved.path == "\\" || resolved.device != DosPath::Device::None)
        return DosError::AccessDenied;
    // currentDir is stored without its leading backslash, so one is put back to compare. With
    // "A\B" current, both "\A\B" and "\A" are refused. The drive named in the path counts, even if
    // it is not the current one.
    if (IsAtOrBelow("\\" + state.currentDir[resolved.drive], resolved.path))
        return DosError::RemoveCurrentDirectory;
    return CallDrive(state, resolved.drive, true,
                     [&] { return state.drives[resolved.drive]->RemoveDirectory(resolved.path); });
}

DosError ChangeDirectory(std::string_view path) {
    MachineState& state = CurrentState();
    DosPath resolved;
    if (DosError e = BeginPathCall(state, path, resolved); Failed(e))
        return e;
    if (resolved.device != DosPath::Device::None || resolved.path.size() - 1 > kMaxCurrentDirectory)
        return DosError::PathNotFound;
    DirEntry entry;
    DosError e = CallDrive(state, resolved.drive, false, [&] {
        return state.drives[resolved.drive]->Stat(resolved.path, entry);
    });
    // Stat reports a missing entry as a file; a caller changing directory expects a path error.
    if (Failed(e))
        return e == DosError::FileNotFound ? DosError::PathNotFound : e;
    if (!(entry.attributes & kDirectory))
        return DosError::PathNotFound;
    // Written only after every check, so a failed call leaves the old directory in place. The root
    // is stored as an empty string, and the current drive does not change.
    state.currentDir[resolved.drive] = resolved.path.substr(1);
    return DosError::None;
}

DosError GetCurrentDirectory(uint8_t drive, std::string& directory) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    uint8_t index = 0;
    if (DosError e = DriveIndex(state, drive, index); Failed(e))
        return e;
    directory = state.currentDir[index];
    return DosError::None;
}

DosError Truename(std::string_view path, std::string& full) {
    MachineState& state = CurrentState();
    DosPath resolved;
    if (DosError e = BeginPathCall(state, path, resolved, true); Failed(e))
        return e;
    if (resolved.device != DosPath::Device::None) {
        // DOS names a device in its own way: "A:/CON".
        full = std::string(1, static_cast<char>('A' + resolved.drive)) + ":/" + resolved.Leaf();
        // The search starts after "A:/", and an extension is dropped: "NUL.TXT" on drive A gives
        // "A:/NUL".
        size_t dot = full.find('.', 3);
        if (dot != std::string::npos)
            full.resize(dot);
        return DosError::None;
    }
    full = resolved.Full();
    return DosError::None;
}

}  // namespace platform::dos
