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

#include "platform/drive.h"
#include "platform/machine.h"
#include "platform/short_names.h"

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
        std::string host;      // name in its host directory
        std::string relative;  // path from the folder root, '/'-separated, no links
        bool directory = false;
        bool link = false;  // a link inside the folder, reached by its target's path
    };
    struct Directory {
        std::string relative;  // "" for the root
        ShortNames names;
        std::unordered_map<std::string, HostEntry> byDos;
        bool stale = true;
        int fd = -1;  // O_PATH descriptor while recently used; -1 when closed
        uint64_t lastUse = 0;
        // The last full listing, given again to a search that follows soon after
        // while nothing has changed (a walk lists each directory twice).
        std::vector<DirEntry> listing;
        bool haveListing = false;
        uint64_t listingGeneration = 0;
        int64_t listingMtime = 0, listingCtime = 0;  // the directory's, in nanoseconds
        std::chrono::steady_clock::time_point listedAt;
        Directory() = default;
        Directory(const Directory&) = delete;
        Directory& operator=(const Directory&) = delete;
        ~Directory();
        // Is the entry a link inside the folder (reached by its target's path)?
        bool Linked(const HostEntry& entry) const;
    };
    // The host descriptor of the file last closed after reading (defined with
    // the files).
    struct ClosedRead;

  private:
    DosError Refresh(Directory& dir, std::vector<DirEntry>* entries);
    // The cached directory, read now when new or stale; when it is read here and
    // entries is given, the entries are filled too (listed = true).
    DosError FindDirectory(std::string_view dosDir, Directory*& dir,
                           std::vector<DirEntry>* entries = nullptr, bool* listed = nullptr);
    // Splits path into its directory and leaf; finds the entry (nullptr when absent).
    DosError Locate(std::string_view path, Directory*& dir, std::string& leaf,
                    const HostEntry*& entry);
    DosError StatEntry(Directory& dir, const HostEntry& entry, const std::string& dosName,
                       DirEntry& out);
    // Opens a path beneath base (a descriptor inside the folder) with no link followed.
    int OpenBeneath(int base, const std::string& relative, int flags, mode_t mode = 0);
    int OpenBeneath(const std::string& relative, int flags, mode_t mode = 0) {
        return OpenBeneath(rootFd_, relative, flags, mode);
    }
    // The directory's own descriptor, kept open for the most recently used ones.
    int DirectoryFd(Directory& dir);
    // Opens an entry of dir: by name from the directory, or a link by its target.
    int OpenEntry(Directory& dir, const HostEntry& entry, int flags, mode_t mode = 0);
    void ForgetBelow(std::string_view dosDir);
    // Lets go of the directories least recently used beyond the few kept; called
    // as each drive call starts, so no directory in use by a call goes away.
    void Trim();
    std::string RootRelative(const std::filesystem::path& canonical) const;

    DriveConfig config_;
    std::filesystem::path root_;  // canonical
    std::string rootText_;
    int rootFd_ = -1;
    std::unordered_map<std::string, std::unique_ptr<Directory>> dirs_;  // by DOS path
    // The names a directory let go of cannot work out again, by DOS path: a
    // directory read again gets them back, so an alias keeps its file for the run.
    std::unordered_map<std::string, ShortNames> keptNames_;
    uint64_t useClock_ = 0;
    // Counts every change made through this drive (files written included), so
    // that a kept listing is never given after one.
    std::shared_ptr<uint64_t> generation_ = std::make_shared<uint64_t>(0);
    std::shared_ptr<ClosedRead> closedRead_;
    void DropClosedRead();  // a file deleted or renamed is not held open
    void Changed() { ++*generation_; }
    // The start of every call that changes the folder: a read-only drive refuses
    // it (as a network share does), and kept listings stop being valid.
    DosError BeginChange() {
        Trim();
        if (config_.readOnly)
            return DosError::AccessDenied;
        Changed();
        DropClosedRead();
        return DosError::None;
    }
    void KeepListing(Directory& dir, const std::vector<DirEntry>& entries, int64_t mtime,
                     int64_t ctime);
    bool KeptListing(Directory& dir, std::vector<DirEntry>& entries);
};

}  // namespace platform
