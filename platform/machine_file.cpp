// The machine file and the default machine.
#include "platform/machine_file.h"

#include <unistd.h>

namespace platform {

std::filesystem::path FindDistributionFolder() {
    std::error_code error;
    // On Linux this link leads to the executable itself, so the search does not depend on the
    // current directory or on how the program was called.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw MachineError("cannot find the running program's folder");
    std::filesystem::path bin = exe.parent_path();
    for (const char* candidate : {"../dist", "../share/zorvo"}) {
        // Resolved as text only: /opt/bin with "../dist" gives /opt/dist. A candidate that is
        // missing or cannot be examined is passed over, and the first folder found wins.
        std::filesystem::path folder = (bin / candidate).lexically_normal();
        if (std::filesystem::is_directory(folder, error))
            return folder;
    }
    throw MachineError("no distribution folder beside " + bin.string() +
                       " (looked for ../dist and ../share/zorvo)");
}

// Only A: and C: are set up; the other drives keep Kind::None.
MachineConfig DefaultMachine(const std::filesystem::path& distributionFolder) {
    MachineConfig config;
    config.start = "A:\\";
    DriveConfig& a = config.drives[0];
    a.kind = DriveConfig::Kind::Folder;
    a.path = distributionFolder;
    a.removable = true;  // the suite's diskette
    DriveConfig& c = config.drives[2];
    c.kind = DriveConfig::Kind::Folder;
    // Taken once as an absolute path, so C: stays on this folder even if the process changes
    // directory later.
    c.path = std::filesystem::current_path();
    return config;
}

MachineConfig LoadMachineFile(const std::filesystem::path& file) {
    throw MachineError(file.string() + ": machine files are not read yet");
}

}  // namespace platform
