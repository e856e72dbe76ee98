// The FAT image drive: a FAT12 or FAT16 volume of a disk image behind the Drive
// interface, read and write, with DOS's semantics (directory order, reuse of
// deleted entries, equal FAT copies, write-through after every call).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/drives/disk_image.h"
#include "platform/drives/drive.h"
#include "platform/drives/fat_boot_sector.h"
#include "platform/drives/fat_table.h"

namespace platform {

class FatDrive : public Drive {
  public:
    struct Options {
        bool readOnly = false;            // every write fails with WriteProtect
        bool removable = false;           // a diskette drive
        std::function<DosStamp()> clock;  // stamps for new and written files
    };

    // Mounts the volume; nullptr and error set (the reason) when it holds no usable
    // FAT12/FAT16 file system.
    static std::unique_ptr<FatDrive> Mount(Volume volume, Options options, std::string& error);
    ~FatDrive() override;

    DriveInfo Info() override;
    DosError FreeClusters(uint32_t& freeClusters) override;
    DosError List(std::string_view dir, std::vector<DirEntry>& entries) override;
    DosError Stat(std::string_view path, DirEntry& entry) override;
    DosError OpenFile(std::string_view path, bool write, std::unique_ptr<DriveFile>& file) override;
    DosError CreateFile(std::string_view path, uint8_t attributes,
                        std::unique_ptr<DriveFile>& file) override;
    DosError DeleteFile(std::string_view path) override;
    DosError Rename(std::string_view from, std::string_view to) override;
    DosError SetAttributes(std::string_view path, uint8_t attributes) override;
    DosError MakeDirectory(std::string_view path) override;
    DosError RemoveDirectory(std::string_view path) override;
    DiskImage* Image() override { return volume_.image.get(); }

    const Volume& VolumeOf() const { return volume_; }

    // The drive's invariants, as they hold between calls (a debug check for the
    // tests and the fuzz target; it reads the FAT and the cached directories back):
    //  - write-through: the FAT held equals the image's first copy, and every
    //    cached directory equals its sectors on the image;
    //  - the FAT copies are equal in every sector this drive wrote (a change goes
    //    to every copy);
    //  - order: a file's data is written before the FAT copies, the FAT copies
    //    before the directory entry, so an entry never names a free cluster and
    //    an open file's entry says what the file holds.
    // wholeVolume (for volumes that were sound to begin with) adds: the copies are
    // equal throughout, and no two entries share a cluster. Returns "" or what
    // is broken.
    std::string CheckInvariants(bool wholeVolume) const;
    const FatLayout& Layout() const { return layout_; }
    // Directories held in memory, and their bytes.
    size_t CachedDirectories() const { return directories_.size(); }
    size_t CachedDirectoryBytes() const { return cachedBytes_; }

    // Internals shared with the drive's open files.
    using Name = std::array<uint8_t, 11>;
    struct Directory {
        std::vector<uint8_t> bytes;     // all entries, 32 bytes each
        std::vector<uint32_t> sectors;  // the volume sector of each 512 bytes
        // Name -> entry offset, built on the first lookup after a change.
        std::unordered_map<std::string, uint32_t> index;
        bool indexed = false;
        uint64_t lastUse = 0;
    };
    struct Slot {
        uint32_t dir = 0;     // first cluster of the directory, 0 for the root
        uint32_t offset = 0;  // byte offset of the entry in it
        bool operator<(const Slot& o) const {
            return dir != o.dir ? dir < o.dir : offset < o.offset;
        }
    };
    struct Node;  // an open file's shared state

  private:
    friend class FatFile;
    FatDrive() = default;

    void Sync();
    void CheckOpenFiles();
    // Lets go of the least recently used directories beyond the budget.
    void TrimDirectories();
    bool Commit();
    Directory* LoadDirectory(uint32_t cluster);
    bool WriteEntry(const Slot& slot);
    uint8_t* EntryAt(const Slot& slot);
    // The clusters of the directories a path goes through, the root's 0 first.
    using Lineage = std::vector<uint32_t>;
    DosError ResolveParent(std::string_view path, uint32_t& parent, Name& name, bool& root,
                           Lineage* lineage = nullptr);
    // A directory entry that leads to its own directory or an ancestor would make
    // the tree endless: it is damaged and never entered.
    static bool LoopsBack(const uint8_t* entry, const Lineage& lineage);
    DosError FindDirectory(std::string_view path, uint32_t& cluster);
    // A path as a call names it: its directory, its last part and, when the
    // directory holds one by that name, the entry.
    struct Located {
        uint32_t parent = 0;  // the directory's first cluster, 0 for the root
        Name name{};
        bool root = false;           // the path is the root itself
        Lineage lineage;             // the directories down to and with parent
        std::optional<uint32_t> at;  // the entry's offset in the directory
        Slot Entry() const { return {parent, *at}; }
    };
    // The opening of every call on a path, once the cache is up to date.
    DosError Locate(std::string_view path, Located& found);
    // The opening of every call that changes the disk: the cache brought up to
    // date, and WriteProtect on a read-only drive.
    DosError BeginChange();
    std::optional<uint32_t> Find(uint32_t dir, const Name& name, bool label = false);
    std::optional<uint32_t> FreeSlot(uint32_t dir);
    void DropLongName(const Slot& slot);
    void MarkDeleted(const Slot& slot);
    std::shared_ptr<Node> NodeFor(const Slot& slot, bool create);
    bool ZeroBytes(uint64_t offset, uint64_t count);
    DosStamp Now() const;

    Volume volume_;
    Options options_;
    FatLayout layout_;
    FatTable fat_;
    uint64_t seenGeneration_ = 0;
    uint64_t seenOutsideChanges_ = 0;
    std::unordered_map<uint32_t, std::unique_ptr<Directory>> directories_;
    size_t cachedBytes_ = 0;
    uint64_t useClock_ = 0;
    std::map<Slot, std::weak_ptr<Node>> nodes_;
    std::array<uint8_t, 32> scratch_{};
    struct KnownParent {
        std::string path;  // as named, up to the last part
        uint32_t cluster = 0;
        Lineage lineage;  // down to and with cluster
    };
    static constexpr size_t kKnownParents = 4;
    std::vector<KnownParent> knownParents_;  // the oldest first
};

}  // namespace platform
