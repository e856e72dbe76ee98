// How one input becomes machines: which drives each machine mounts (read-only) and
// which ZRVOSCAN runs are made on it, worked out from the input's contents.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace zrvobatch {

// One ZRVOSCAN run: a bare-drive target (so every directory is walked), with or
// without the boot check of the drive's disk.
struct ScanRunPlan {
    char drive = 'C';
    bool bootCheck = false;
};

// The host folder behind a folder drive, and how its host paths are shown.
struct FolderShown {
    std::filesystem::path root;  // empty: not a folder drive
    std::string shownAs;         // prefix that stands for root in the host paths given
};

struct MachinePlan {
    std::string member;  // inside an archive: the member (image or folder) this machine is
    std::string part;    // of a hard disk: "partition N", named in faults
    std::array<platform::DriveConfig, 26> drives{};
    std::array<FolderShown, 26> folders{};
    std::vector<ScanRunPlan> runs;
};

struct InputPlan {
    std::string kind;
    std::vector<MachinePlan> machines;
    std::vector<std::string> notes;
    std::vector<std::string> problems;
};

enum class InputKind { Missing, Folder, Image, Zip, DosboxConfig, Unknown };

// What an input is by its contents (and, for a configuration file, its text).
InputKind ClassifyInput(const std::filesystem::path& path, std::string& fault);

// An image file: a floppy image by its size, else a hard-disk image by its partition
// table (one machine per FAT partition). Faults go to plan.problems.
void PlanImage(const std::filesystem::path& image, const std::string& member, InputPlan& plan);
// A host folder as drive C:; shownAs stands for the folder in the host paths of finds.
void PlanFolder(const std::filesystem::path& folder, const std::string& member,
                const std::string& shownAs, InputPlan& plan);

}  // namespace zrvobatch
