// DOS path resolution: drive letter, '\' or '/', current directory, '.' and
// '..', upper case and 8.3 truncation as DOS applies them, device names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

class MachineState;

struct DosPath {
    enum class Device { None, Con, Nul, Other };
    uint8_t drive = 0;        // 0 = A:
    std::string path = "\\";  // "\\" or "\\DIR\\NAME.EXT", as drives take it
    Device device = Device::None;
    bool wildcards = false;  // the last component holds '?' or '*'

    std::string Leaf() const { return path.substr(path.rfind('\\') + 1); }
    std::string Parent() const {
        size_t slash = path.rfind('\\');
        return slash == 0 ? std::string("\\") : path.substr(0, slash);
    }
    std::string Full() const { return std::string(1, char('A' + drive)) + ":" + path; }
};

// The longest current directory DOS keeps (64 bytes with the closing zero, no
// drive and no leading '\'). A directory deeper than this cannot be made current,
// and DOS makes no directory that could not be.
constexpr size_t kMaxCurrentDirectory = 63;

// Resolves a DOS path against the machine's current drive and directories.
// InvalidDrive for a drive the machine lacks; PathNotFound for a malformed path
// or one that climbs above the root. wildcards: '?' and '*' allowed in the last
// component (kept as typed).
DosError ResolvePath(const MachineState& state, std::string_view input, DosPath& out,
                     bool wildcards = false);

// Is the name (with or without extension) one of DOS's device names (CON, NUL, PRN, ...)?
bool IsDeviceName(std::string_view name);

// The 11-character search pattern of a name ("*.COM" -> "????????COM").
std::string SearchPattern(std::string_view name);
// Does a DOS name ("X.COM", ".", "..") match an 11-character pattern?
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace platform
