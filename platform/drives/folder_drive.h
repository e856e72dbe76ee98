// A host directory tree as a DOS drive, confined to the folder: every host
// access goes through a descriptor of the folder and never resolves outside it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/drives/drive.h"
#include "platform/drives/short_names.h"
#include "platform/machine_config.h"

namespace platform {

class FolderDrive : public Drive {
  public:
    // Throws MachineError when the folder cannot be opened.
    FolderDrive(const std::filesystem::path& folder, const DriveConfig& config);
    ~FolderDrive() override;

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

    // What the drive holds in memory: directories read and their entries, and the
    // kept names (aliases, case collisions) of directories no longer held.
    struct CacheCounts {
        size_t directories = 0;
        size_t entries = 0;
        size_t keptNames = 0;
    };
    CacheCounts Cached() const;

    // A host entry as the drive sees it (exposed for the folder drive's own files).
    struct HostEntry {
        std::string host;  // name in its host directory
        // A link's: the path of its target from the folder root ('/'-separated, no
        // links). Any other entry's path is its directory's and its name, put
        // together when it is needed (Path).
        std::string target;
        bool directory = false;
        bool link = false;     // a link inside the folder, reached by its target's path
        bool present = false;  // in the directory as last read or changed here
    };
    struct Directory {
        std::string relative;  // "" for the root
        ShortNames names;
        // By the slot of its name; a name the directory no longer shows is not present.
        std::vector<HostEntry> entries;
        size_t present = 0;
        // The entry named dosName, or nullptr.
        HostEntry* Find(std::string_view dosName);
        // Puts entry in as the one of the slot.
        void Put(uint32_t slot, HostEntry entry);
        // The entry's name is gone from the directory (entry is one of entries).
        void Drop(HostEntry& entry);
        // The host paths of the directories above this one on its DOS path (the
        // root left out): a link back to any of them would make the tree endless.
        std::vector<std::string> above;
        bool stale = true;
        // O_PATH descriptor, resolved from the root in the drive call numbered
        // fdCall and good for that call only.
        int fd = -1;
        uint64_t fdCall = 0;
        uint64_t lastUse = 0;
        // The last full listing, given again to a search that follows soon after
        // while nothing has changed (a walk lists each directory twice).
        std::vector<DirEntry> listing;
        bool haveListing = false;
        uint64_t listingGeneration = 0;
        int64_t listingMtime = 0, listingCtime = 0;  // the directory's, in nanoseconds
        std::chrono::steady_clock::time_point listedAt;
        size_t heldBelow = 0;  // directories held whose parent this one is
        Directory() = default;
        Directory(const Directory&) = delete;
        Directory& operator=(const Directory&) = delete;
        // Is the entry a link inside the folder (reached by its target's path)?
        bool Linked(const HostEntry& entry) const;
    };
    // A file opened for reading under a name its host file shares is made a file
    // of its own before its stamp changes (called by the drive's own files): the
    // descriptor of the copy, or -1; hostPath receives the copy's path from the root.
    int OwnCopy(std::string_view path, std::string& hostPath);

  private:
    DosError Refresh(Directory& dir, std::vector<DirEntry>* entries);
    // The cached directory, read now when new or stale; when it is read here and
    // entries is given, the entries are filled too (listed = true).
    DosError FindDirectory(std::string_view dosDir, Directory*& dir,
                           std::vector<DirEntry>* entries = nullptr, bool* listed = nullptr);
    // Splits path into its directory and leaf; finds the entry (nullptr when absent).
    DosError Locate(std::string_view path, Directory*& dir, std::string& leaf, HostEntry*& entry);
    DosError StatEntry(Directory& dir, const HostEntry& entry, const std::string& dosName,
                       DirEntry& out);
    // Opens a path beneath base (a descriptor inside the folder) with no link followed.
    int OpenBeneath(int base, const std::string& relative, int flags, mode_t mode = 0);
    int OpenBeneath(const std::string& relative, int flags, mode_t mode = 0) {
        return OpenBeneath(rootFd_, relative, flags, mode);
    }
    // The directory's own descriptor, resolved from the root once in each drive
    // call: a directory the host has moved out of the folder serves nothing.
    int DirectoryFd(Directory& dir);
    // The entry's path from the root (a link's target): valid until the next call.
    const std::string& Path(const Directory& dir, const HostEntry& entry);
    // Opens an entry of dir from the root by its Path (a link by its target).
    int OpenEntry(Directory& dir, const std::string& path, int flags, mode_t mode = 0);
    // The DOS name of entry as a file of its own, opened with flags (O_RDWR or
    // O_RDONLY): when it is a link or its host file has other names, the name is
    // first replaced by a copy (by an empty file when !keepContents), the other
    // names left as they are. !keepContents also empties a file of its own.
    int OpenOwn(Directory& dir, HostEntry& entry, int flags, bool keepContents, DosError& error);
    // Puts a copy of source (or an empty file like it) in the place of name in dirFd.
    int ReplaceWithCopy(int dirFd, const std::string& name, int source, bool keepContents,
                        DosError& error);
    // Does a link to the directory target lead back to dir or a directory above it?
    static bool LeadsBack(const Directory& dir, const std::string& target);
    // The start of every drive call: descriptors of the last call closed.
    void StartCall();
    void ForgetBelow(std::string_view dosDir);
    // Lets go of the directories least recently used beyond the few kept; called
    // as each drive call starts, so no directory in use by a call goes away.
    void Trim();
    std::string RootRelative(const std::filesystem::path& canonical) const;

    DriveConfig config_;
    std::filesystem::path root_;  // canonical
    std::string rootText_;
    int rootFd_ = -1;
    // Looked up by a view of the path, with no copy of it.
    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view path) const {
            return std::hash<std::string_view>{}(path);
        }
    };
    std::unordered_map<std::string, std::unique_ptr<Directory>, PathHash, std::equal_to<>>
        dirs_;  // by DOS path
    // The entry of dirs_ last found by FindDirectory; nullptr once any goes.
    const std::pair<const std::string, std::unique_ptr<Directory>>* lastFound_ = nullptr;
    // Counts for each directory held the directories held beneath it (heldBelow).
    void CountHeldBelow();
    std::vector<char> listingBuffer_;  // host directory entries as Refresh reads them
    std::string path_;                 // Path's
    // The names a directory let go of cannot work out again, by DOS path: a
    // directory read again gets them back, so an alias keeps its file for the run.
    std::unordered_map<std::string, ShortNames> keptNames_;
    uint64_t useClock_ = 0;
    uint64_t call_ = 0;
    std::vector<int> callFds_;  // the directory descriptors opened in this call
    unsigned tempCount_ = 0;    // names of the copies being made
    // Counts every change made through this drive (files written included), so
    // that a kept listing is never given after one.
    std::shared_ptr<uint64_t> generation_ = std::make_shared<uint64_t>(0);
    void Changed() { ++*generation_; }
    // The start of every call that changes the folder: a read-only drive refuses
    // it (as a network share does), and kept listings stop being valid.
    DosError BeginChange() {
        StartCall();
        if (config_.readOnly)
            return DosError::AccessDenied;
        Changed();
        return DosError::None;
    }
    void KeepListing(Directory& dir, const std::vector<DirEntry>& entries, int64_t mtime,
                     int64_t ctime);
    bool KeptListing(Directory& dir, std::vector<DirEntry>& entries);
};

}  // namespace platform
