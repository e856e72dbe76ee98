// The drives an emulator's configuration file gives its DOS: the mount and imgmount
// lines of its [autoexec] section.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zrvobatch {

struct Mount {
    char drive = 'C';
    enum class Type { Folder, Floppy, HardDisk, ImageBySize } type = Type::Folder;
    std::filesystem::path path;  // folder or image, made absolute
    bool removable = false;      // a folder mounted as a floppy drive
};

struct DosboxDrives {
    std::vector<Mount> mounts;        // in drive order, at most one a letter
    std::vector<std::string> notes;   // mounts left out (CD images, further swap images)
    std::vector<std::string> faults;  // lines that cannot be understood
};

// Reads the [autoexec] section; relative paths are taken from the file's folder,
// "~/" from $HOME. A later mount of a letter replaces an earlier one; "mount -u X"
// takes it away.
DosboxDrives ReadDosboxConfig(std::string_view text, const std::filesystem::path& folder);

}  // namespace zrvobatch
