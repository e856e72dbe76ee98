// Runs ZRVOSCAN through its library on a read-only machine for each part of an
// input, in report mode (so no question waits for a key) with the record file on
// the NUL device (the finds come back through the library, not through the
// record), and turns its finds into the batch's records.
#include "zrvobatch/scan_input.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/virus_name.h"
#include "platform/drives/disk_image.h"
#include "platform/machine.h"
#include "zrvobatch/dosbox_config.h"
#include "zrvobatch/host_path.h"
#include "zrvobatch/input_plan.h"
#include "zrvobatch/zip_input.h"
#include "zrvoscan/scan_finds.h"
#include "zrvoscan/zrvoscan.h"

namespace zrvobatch {

namespace {

std::string Where(const std::string& member, const std::string& text) {
    // Two members of an archive can have the same drive letters and DOS names, so the member goes
    // in front to tell them apart.
    return member.empty() ? text : member + ": " + text;
}

const char* PackerName(uint8_t kind) {
    switch (kind) {
        case engine::kPklite:
            return "PKLITE";
        case engine::kLzexe:
            return "LZEXE";
        case engine::kZ1:
            return "Z1";
        case engine::kZ2:
            return "Z2";
        // A kind not listed gives the empty text, which the outputs treat as no packer.
        default:
            return "";
    }
}

// The partition a hard-disk image of an emulator's configuration is mounted from:
// its first FAT partition, or 0 for a volume without a partition table.
int FirstFatPartition(const std::filesystem::path& image) {
    // A file that cannot be opened needs no test of its own: the read then yields 0 bytes and the
    // function returns 0.
    std::ifstream in(image, std::ios::binary);
    std::vector<uint8_t> sector(512);
    in.read(reinterpret_cast<char*>(sector.data()), 512);
    // A first byte of 0xEB or 0xE9 is an x86 jump, taken as the start of a volume's own boot
    // sector, so no table is looked for.
    if (in.gcount() != 512 || sector[0] == 0xEB || sector[0] == 0xE9)
        return 0;
    if (auto table = platform::ReadPartitionTable(sector))
        for (size_t i = 0; i < table->size(); ++i) {
            const uint8_t type = (*table)[i].type;
            // Entries count from 0 but partitions from 1: a match in the second entry returns 2,
            // and 0 stays free to mean no table.
            if (type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E)
                return static_cast<int>(i + 1);
        }
    return 1;  // the platform says what is wrong with the first one
}

void PlanDosboxConfig(const std::filesystem::path& file, InputPlan& plan) {
    plan.kind = "emulator configuration";
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::error_code error;
    // The path is made absolute first, because the parent of a bare file name would be empty.
    const std::filesystem::path folder = std::filesystem::absolute(file, error).parent_path();
    DosboxDrives drives = ReadDosboxConfig(text.str(), folder);
    // Faults do not stop the plan: the drives that were understood are still scanned, while the
    // input as a whole reports an error.
    plan.notes.insert(plan.notes.end(), drives.notes.begin(), drives.notes.end());
    plan.problems.insert(plan.problems.end(), drives.faults.begin(), drives.faults.end());
    if (drives.mounts.empty()) {
        plan.problems.push_back("no drive is mounted in its [autoexec] section");
        return;
    }
    // All mounts go into one machine, each on its own letter, with one run per drive.
    MachinePlan machine;
    bool hardDiskChecked = false;
    for (const Mount& mount : drives.mounts) {
        // 'A' gives 0 and 'C' gives 2; the letter must be a capital for the index to be right.
        const size_t index = static_cast<size_t>(mount.drive - 'A');
        platform::DriveConfig& drive = machine.drives[index];
        drive.path = mount.path;
        // The scan must not change what it examines.
        drive.readOnly = true;
        // Folder drives keep this false, and RunMachine then passes -NB for them.
        bool boot = false;
        if (mount.type == Mount::Type::Folder) {
            drive.kind = platform::DriveConfig::Kind::Folder;
            drive.removable = mount.removable;
            // RunMachine needs this entry to turn DOS paths back into host paths. Image drives get
            // none, and their empty root tells it to skip that step.
            machine.folders[index] = {mount.path, mount.path.string()};
        } else {
            drive.kind = platform::DriveConfig::Kind::Image;
            std::error_code e;
            // The error code keeps a missing image from throwing. Its size is then not used, and
            // an image to be judged by size is treated as a hard disk.
            const uint64_t size = std::filesystem::file_size(mount.path, e);
            const bool floppy =
                mount.type == Mount::Type::Floppy ||
                (mount.type == Mount::Type::ImageBySize && !e && platform::FloppyGeometry(size));
            drive.partition = floppy ? 0 : FirstFatPartition(mount.path);
            // Floppies get the boot check on A and B only, hard disks only for the first one
            // mounted. With hard-disk images on C and D, in that order, C is checked and D is not.
            boot = floppy ? mount.drive <= 'B' : !hardDiskChecked;
            if (!floppy)
                hardDiskChecked = true;
        }
        machine.runs.push_back({mount.drive, boot});
    }
    plan.machines.push_back(std::move(machine));
}

// The highest letter no drive of the machine uses, for the distribution folder;
// 0 when there is none.
char FreeLetter(const MachinePlan& machine) {
    // With Z taken by a mount the answer is Y. The search stops at D, so A to C are not given to
    // the distribution folder even when they are free.
    for (char letter = 'Z'; letter >= 'D'; --letter)
        if (machine.drives[static_cast<size_t>(letter - 'A')].kind ==
            platform::DriveConfig::Kind::None)
            return letter;
    return 0;
}

void RunMachine(const MachinePlan& plan, const ScanSettings& settings, InputResult& result) {
    const char distribution = FreeLetter(plan);
    if (distribution == 0) {
        result.problems.push_back(Where(plan.member, "no drive letters left for the scan"));
        return;
    }
    platform::MachineConfig config;
    // The distribution drive is added to this copy, so the plan keeps just the input's own drives.
    config.drives = plan.drives;
    platform::DriveConfig& dist = config.drives[static_cast<size_t>(distribution - 'A')];
    dist.kind = platform::DriveConfig::Kind::Folder;
    dist.path = settings.distribution;
    dist.readOnly = true;
    // The machine starts in the distribution folder's root, for example Z:\, where the pattern
    // file lies.
    config.start = std::string(1, distribution) + ":\\";
    config.lastDrive = 'Z';
    config.waiting = false;
    config.programName = "ZRVOSCAN.EXE";
    // Results are added to the record after each run, so a machine error later on does not lose
    // the finds of the drives before it.
    try {
        platform::Machine machine(config);
        machine.CaptureOutput(true);
        for (const ScanRunPlan& run : plan.runs) {
            // A folder on C scanned with all files gives " C: -NM -A -NB -RNUL". The leading blank
            // is what DOS puts before a program's arguments.
            std::string tail = std::string(" ") + run.drive + ": -NM";
            if (settings.allFiles)
                tail += " -A";
            if (!run.bootCheck)
                tail += " -NB";
            tail += " -RNUL";
            // A new collection for each run keeps the finds of one drive from being added again
            // with the next.
            zrvoscan::ScanFinds finds;
            const int status = machine.Run(
                [&finds](std::string_view commandTail) {
                    return zrvoscan::Main(commandTail, finds);
                },
                tail);
            machine.ClearOutput();
            // The remaining runs on this machine would load from the same folder, so they are
            // skipped. Nothing of this run is counted, and scanStatus stays as it was.
            if (status == zrvoscan::kPatternFileError) {
                result.problems.push_back("the pattern file could not be loaded from " +
                                          settings.distribution.string());
                return;
            }
            // Any other status is noted as a problem, but the finds and the file count of the run
            // are still taken over below.
            if (status != zrvoscan::kClean && status != zrvoscan::kInfectedFiles)
                result.problems.push_back(Where(plan.member, std::string(1, run.drive) +
                                                                 ": the scan ended with status " +
                                                                 std::to_string(status)));
            result.filesChecked += finds.filesChecked;
            // The field starts at -1, so the first run replaces it; after statuses 0 and 1 it
            // holds 1.
            result.scanStatus = std::max(result.scanStatus, status);
            // Looked up by the drive of the run; an empty root means that its files have no host
            // path of their own.
            const FolderShown& folder = plan.folders[static_cast<size_t>(run.drive - 'A')];
            for (const zrvoscan::BootFind& boot : finds.boot) {
                Find find;
                find.type = Find::Type::Boot;
                find.member = plan.member;
                // The letter comes from the find itself, not from the run.
                find.dosPath = std::string(1, boot.drive) + ":";
                find.sector = boot.partitionRecord ? "partition record" : "boot sector";
                find.virus = boot.virusName;
                result.finds.push_back(std::move(find));
            }
            for (const zrvoscan::FileFind& file : finds.files) {
                Find find;
                find.member = plan.member;
                find.dosPath = file.path;
                find.virus = file.virusName;
                find.packer = PackerName(file.packerKind);
                if (!folder.root.empty()) {
                    // An empty answer leaves hostPath empty, and the outputs then leave it out.
                    // Otherwise a folder shown as "games" with "Doom/SETUP.EXE" behind the name
                    // gives "games/Doom/SETUP.EXE"; without a shown name the second part stands
                    // alone.
                    const std::string behind = HostPathBehind(folder.root, file.path);
                    if (!behind.empty())
                        find.hostPath =
                            folder.shownAs.empty()
                                ? behind
                                : (std::filesystem::path(folder.shownAs) / behind).string();
                }
                result.finds.push_back(std::move(find));
            }
            for (const std::string& path : finds.unreadable)
                result.unreadable.push_back(plan.member.empty() ? path : plan.member + ": " + path);
        }
    } catch (const platform::MachineError& error) {
        // The error becomes a problem of this machine alone: its remaining runs are dropped, but
        // ScanInput goes on with the next machine.
        std::string what = error.what();
        // A member's image lies unpacked in the worker's scratch folder: the member's
        // name says which it is, the scratch path (different every run) would not.
        if (!plan.member.empty())
            for (const platform::DriveConfig& drive : plan.drives)
                if (drive.kind == platform::DriveConfig::Kind::Image &&
                    what.starts_with(drive.path.string() + ": ")) {
                    // The 2 covers the colon and the blank after the path, so only the reason is
                    // left for Where to put the member's name before.
                    what.erase(0, drive.path.string().size() + 2);
                    break;
                }
        result.problems.push_back(
            Where(plan.member, plan.part.empty() ? what : plan.part + " " + what));
    }
}

}  // namespace

InputResult ScanInput(const std::string& input, const ScanSettings& settings,
                      const ScratchFunction& scratch) {
    InputResult result;
    result.input = input;
    InputPlan plan;
    // What an archive unpacks goes once the input is done, however it ends.
    struct RemoveUnpacked {
        // The folder stays empty for inputs that are not archives, and then nothing is removed.
        // The error code keeps the destructor from throwing.
        std::filesystem::path folder;
        ~RemoveUnpacked() {
            std::error_code error;
            if (!folder.empty())
                std::filesystem::remove_all(folder, error);
        }
    } unpacked;
    std::string fault;
    const std::filesystem::path path(input);
    switch (ClassifyInput(path, fault)) {
        case InputKind::Missing:
        case InputKind::Unknown:
            result.kind = "unknown";
            // ClassifyInput has put the reason in fault; no machine is planned for such an input.
            result.problems.push_back(fault);
            return result;
        case InputKind::Folder:
            // The input is passed on as the user typed it, apart from the path that is opened.
            PlanFolder(path, "", input, plan);
            break;
        case InputKind::Image:
            PlanImage(path, "", plan);
            break;
        case InputKind::DosboxConfig:
            PlanDosboxConfig(path, plan);
            break;
        case InputKind::Zip: {
            plan.kind = "zip archive";
            // Asked for in this case alone, so a worker that meets no archive makes no scratch
            // folder. An empty path means failure, with the reason in fault.
            const std::filesystem::path folder = scratch(fault);
            if (folder.empty()) {
                plan.problems.push_back(fault);
                break;
            }
            // A subfolder is used because the worker keeps its scratch folder for later inputs. It
            // is noted for removal before anything is written, so a failure halfway is cleared up
            // too.
            unpacked.folder = folder / "unpacked";
            std::error_code error;
            // Leftovers of an earlier archive would otherwise be scanned as part of this one.
            std::filesystem::remove_all(unpacked.folder, error);
            std::filesystem::create_directory(unpacked.folder, error);
            UnpackedArchive archive = UnpackZip(path, unpacked.folder);
            // This replaces the list, so it must come before the planning calls below, which are
            // handed the same plan.
            plan.problems = archive.problems;
            for (const UnpackedImage& image : archive.images)
                PlanImage(image.file, image.member, plan);
            // Loose files are planned together as one folder without a shown name, which keeps the
            // scratch path out of the finds.
            if (archive.haveFiles)
                PlanFolder(archive.files, "", "", plan);
            break;
        }
    }
    result.kind = plan.kind.empty() ? "unknown" : plan.kind;
    // Notes and problems are copied before the runs because RunMachine appends to the result;
    // copying afterwards would wipe what it reported.
    result.notes = plan.notes;
    result.problems = plan.problems;
    // Problems from planning do not prevent this: whatever could be planned is scanned, in the
    // order of the plan.
    for (const MachinePlan& machine : plan.machines)
        RunMachine(machine, settings, result);
    return result;
}

}  // namespace zrvobatch
