// The host folder backend. Paths inside the folder are kept link-free and
// relative to a descriptor of the folder; every open resolves beneath it with
// no symbolic link followed, so nothing a DOS program names can leave the
// folder. Links are followed only when their target lies inside the folder,
// and then by the target's own path. The host may change the folder at any
// time: each drive call resolves its directories from the root afresh, and a
// DOS file whose host file has other names (links, hard links) is made a file
// of its own before it is written, since DOS knows no second names.
#include "platform/drives/folder_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

#include "platform/drives/host_xattr.h"
#include "platform/drives/local_clock.h"

namespace platform {
namespace {

constexpr const char* kDosAttrib = "user.DOSATTRIB";

// Directories held with their names and entries: those a walk is in (each
// level and its ancestors) and the recently used. Others are read again when
// named; only their kept names stay in memory.
constexpr size_t kKeptDirectories = 64;

std::string_view Parent(std::string_view path) {
    size_t slash = path.rfind('\\');
    return slash == 0 ? std::string_view("\\") : path.substr(0, slash);
}
std::string Join(const std::string& relative, std::string_view name) {
    std::string joined;
    joined.reserve(relative.size() + 1 + name.size());
    if (!relative.empty()) {
        joined += relative;
        joined += '/';
    }
    joined += name;
    return joined;
}

DosError FromErrno(int error, DosError notFound = DosError::FileNotFound) {
    switch (error) {
        case ENOENT:
        case ELOOP:
        case EXDEV:
            return notFound;
        case ENOTDIR:
            return DosError::PathNotFound;
        case EACCES:
        case EPERM:
        case EEXIST:
        case ENOTEMPTY:
        case EISDIR:
        case EROFS:
        case EBUSY:
            return DosError::AccessDenied;
        case EMFILE:
        case ENFILE:
            return DosError::TooManyOpenFiles;
        case EIO:
            return DosError::GeneralFailure;
        default:
            return DosError::AccessDenied;
    }
}

// From the local time of a host stamp; clock: the listing's, for many stamps.
DosStamp StampFromHost(time_t when, LocalClock& clock) {
    LocalFields local;
    clock.Convert(when, local);
    if (local.year < 80)
        return {static_cast<uint16_t>((1 << 5) | 1), 0};
    if (local.year > 207)
        local = {207, 11, 31, 23, 59, 58};
    DosStamp stamp;
    stamp.date =
        static_cast<uint16_t>(((local.year - 80) << 9) | ((local.mon + 1) << 5) | local.mday);
    stamp.time = static_cast<uint16_t>((local.hour << 11) | (local.min << 5) | (local.sec / 2));
    return stamp;
}
DosStamp StampFromHost(time_t when) {
    LocalClock clock;
    return StampFromHost(when, clock);
}

timespec HostFromStamp(DosStamp stamp) {
    struct tm local {};
    local.tm_year = (stamp.date >> 9) + 80;
    local.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
    local.tm_mday = stamp.date & 0x1F;
    local.tm_hour = stamp.time >> 11;
    local.tm_min = (stamp.time >> 5) & 0x3F;
    local.tm_sec = (stamp.time & 0x1F) * 2;
    local.tm_isdst = -1;
    return {mktime(&local), 0};
}

// hidden, system and archive from Samba's simple form of user.DOSATTRIB ("0x22").
std::optional<uint8_t> ParseDosAttrib(char* value, ssize_t n) {
    if (n <= 2)
        return std::nullopt;
    value[n] = 0;
    if (value[0] != '0' || (value[1] != 'x' && value[1] != 'X'))
        return std::nullopt;
    char* end = nullptr;
    unsigned long bits = std::strtoul(value + 2, &end, 16);
    if (end == value + 2)
        return std::nullopt;
    return static_cast<uint8_t>(bits & (kHidden | kSystem | kArchive));
}

std::optional<uint8_t> ReadDosAttrib(int fd) {
    char value[32];
    return ParseDosAttrib(value, fgetxattr(fd, kDosAttrib, value, sizeof value - 1));
}

// The attribute of a name in a directory, asked of the directory's descriptor;
// older kernels take the whole path (dirRelative: the directory's from the root).
std::optional<uint8_t> ReadDosAttribAt(int dirFd, const char* name, const std::string& root,
                                       std::string_view dirRelative) {
    char value[32];
    ssize_t n = GetXattrAt(dirFd, name, kDosAttrib, value, sizeof value - 1);
    if (n >= 0 || errno != ENOSYS)
        return ParseDosAttrib(value, n);
    // The name through the directory's own descriptor, where /proc is there to
    // give it: the directory as it is now, wherever the host has put it.
    static const bool haveProc = access("/proc/self/fd", X_OK) == 0;
    char viaFd[PATH_MAX];
    if (haveProc && std::snprintf(viaFd, sizeof viaFd, "/proc/self/fd/%d/%s", dirFd, name) <
                        static_cast<int>(sizeof viaFd))
        return ParseDosAttrib(value, lgetxattr(viaFd, kDosAttrib, value, sizeof value - 1));
    std::string full = root;
    full += '/';
    if (!dirRelative.empty()) {
        full += dirRelative;
        full += '/';
    }
    full += name;
    return ParseDosAttrib(value, lgetxattr(full.c_str(), kDosAttrib, value, sizeof value - 1));
}

// Where a descriptor's file is now, as /proc tells; empty when it cannot.
std::string DescriptorPath(int fd) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    ssize_t n = readlink(link, path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path || path[0] != '/')
        return {};
    return std::string(path, static_cast<size_t>(n));
}

// Opens a path beneath base (a descriptor inside the folder) with no link followed.
int OpenBeneathAt(int base, const std::string& relative, int flags, mode_t mode) {
    // One plain name (no separator, not a dot name) cannot leave base: it is looked
    // up in base alone, and O_NOFOLLOW refuses a link in its place.
    if (!relative.empty() && relative.find('/') == std::string::npos && relative != "." &&
        relative != "..")
        return openat(base, relative.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    long fd = syscall(SYS_openat2, base, path, &how, sizeof how);
    if (fd < 0 && errno == ENOSYS) {
        if (relative.find("..") != std::string::npos) {
            errno = ENOENT;
            return -1;
        }
        return openat(base, path, flags | O_CLOEXEC | O_NOFOLLOW, mode);
    }
    return static_cast<int>(fd);
}

// The directory that holds relative beneath base, reached with no link followed,
// and the name in it.
class ParentBeneath {
  public:
    ParentBeneath(int base, const std::string& relative) {
        const size_t slash = relative.rfind('/');
        if (slash == std::string::npos) {
            fd_ = base;
            leaf_ = relative.c_str();
            return;
        }
        fd_ = OpenBeneathAt(base, relative.substr(0, slash), O_PATH | O_DIRECTORY, 0);
        owned_ = fd_ >= 0;
        leaf_ = relative.c_str() + slash + 1;
    }
    ~ParentBeneath() {
        if (owned_)
            close(fd_);
    }
    ParentBeneath(const ParentBeneath&) = delete;
    ParentBeneath& operator=(const ParentBeneath&) = delete;
    int fd() const { return fd_; }
    const char* leaf() const { return leaf_; }

  private:
    int fd_ = -1;
    bool owned_ = false;
    const char* leaf_ = nullptr;
};

bool StatBeneath(int base, const std::string& relative, struct stat& st) {
    ParentBeneath parent(base, relative);
    return parent.fd() >= 0 && fstatat(parent.fd(), parent.leaf(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<uint8_t> ReadDosAttribBeneath(int base, const std::string& root,
                                            const std::string& relative) {
    ParentBeneath parent(base, relative);
    if (parent.fd() < 0)
        return std::nullopt;
    const size_t slash = relative.rfind('/');
    return ReadDosAttribAt(parent.fd(), parent.leaf(), root,
                           slash == std::string::npos
                               ? std::string_view{}
                               : std::string_view(relative).substr(0, slash));
}

uint8_t AttributesFrom(mode_t mode, std::optional<uint8_t> dosAttrib) {
    bool directory = S_ISDIR(mode);
    uint8_t attributes = directory ? kDirectory : 0;
    if (dosAttrib)
        attributes |= *dosAttrib & (kHidden | kSystem | (directory ? 0 : kArchive));
    else if (!directory)
        attributes |= kArchive;
    if (!directory && (mode & S_IWUSR) == 0)
        attributes |= kReadOnly;
    return attributes;
}

// Sorts entries from first on by name. DOS names are compared by their keys
// (the order of the strings, found by the same sort, so that even equal names
// end in the same order); a longer name sorts them all as strings.
void SortByName(std::vector<DirEntry>& entries, size_t first) {
    std::vector<std::pair<std::pair<uint64_t, uint64_t>, uint32_t>> keys;
    keys.reserve(entries.size() - first);
    for (size_t i = first; i < entries.size(); ++i) {
        const std::string& name = entries[i].name;
        if (name.size() > 16 || name.find('\0') != std::string::npos) {
            std::sort(entries.begin() + static_cast<ptrdiff_t>(first), entries.end(),
                      [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
            return;
        }
        keys.emplace_back(DosNameKey(name), static_cast<uint32_t>(i));
    }
    std::sort(keys.begin(), keys.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DirEntry> sorted;
    sorted.reserve(keys.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(entries[key.second]));
    std::move(sorted.begin(), sorted.end(), entries.begin() + static_cast<ptrdiff_t>(first));
}

}  // namespace

namespace {

class FolderFile : public DriveFile {
  public:
    // length: nullopt when not known yet (taken from the host when first asked).
    // readOnly: opened for reading; the stamp can still be set unless the drive is
    // read-only (the host lets the file's owner set it whatever the permissions).
    FolderFile(int fd, std::optional<uint32_t> length, bool readOnly, bool driveReadOnly,
               std::shared_ptr<uint64_t> generation)
        : fd_(fd),
          length_(length),
          readOnly_(readOnly),
          driveReadOnly_(driveReadOnly),
          generation_(std::move(generation)) {}
    ~FolderFile() override { close(fd_); }
    // A file opened for reading by dosPath on a drive it may be written on: should
    // its name be a link or one of several, a new stamp goes to a copy of its own.
    void CopyBeforeStamp(FolderDrive* drive, std::string_view dosPath, bool link) {
        drive_ = drive;
        // Held in place: DOS paths are short, and every file opened for reading
        // on a writable drive carries one.
        dosPathSize_ = std::min(dosPath.size(), sizeof dosPath_);
        std::memcpy(dosPath_, dosPath.data(), dosPathSize_);
        link_ = link;
    }
    // The file's path from the root: before each change through the handle the
    // file must still be there, so that a file the host has moved out of the
    // folder (with its directory) is changed no more. rootFd -1: a file nothing
    // is changed through.
    void ChangedOnlyAt(int rootFd, std::string_view hostPath) {
        rootFd_ = rootFd;
        SetHostPath(hostPath);
    }
    // A file opened for reading may serve a reopen a moment after it closes.
    void MayServeReopen() { reopenable_ = true; }

    DosError ReadAt(uint32_t offset, std::span<uint8_t> buffer, uint32_t& count) override {
        count = 0;
        while (count < buffer.size()) {
            size_t want = buffer.size() - count;
            ssize_t n = pread(fd_, buffer.data() + count, want, static_cast<off_t>(offset) + count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return DosError::ReadFault;
            count += static_cast<uint32_t>(n);
            // A regular file reads short only at its end: no second call to hear so.
            if (static_cast<size_t>(n) < want)
                break;
        }
        return DosError::None;
    }
    DosError WriteAt(uint32_t offset, std::span<const uint8_t> data, uint32_t& count) override {
        count = 0;
        if (readOnly_ || !InFolder())
            return DosError::AccessDenied;
        ++*generation_;
        while (count < data.size()) {
            ssize_t n = pwrite(fd_, data.data() + count, data.size() - count,
                               static_cast<off_t>(offset) + count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
                    break;
                return DosError::WriteFault;
            }
            count += static_cast<uint32_t>(n);
        }
        if (count > 0 && length_ && offset + count > *length_)
            length_ = offset + count;
        return DosError::None;
    }
    DosError SetLength(uint32_t length) override {
        if (readOnly_ || !InFolder())
            return DosError::AccessDenied;
        ++*generation_;
        if (ftruncate(fd_, length) != 0)
            return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? DosError::DiskFull
                                                                        : FromErrno(errno);
        length_ = length;
        return DosError::None;
    }
    uint32_t Length() const override {
        if (!length_) {
            struct stat st {};
            if (fstat(fd_, &st) != 0)
                return 0;
            length_ = static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
        }
        return *length_;
    }
    DosError GetStamp(DosStamp& stamp) override {
        struct stat st {};
        if (fstat(fd_, &st) != 0)
            return DosError::GeneralFailure;
        stamp = StampFromHost(st.st_mtime);
        return DosError::None;
    }
    DosError SetStamp(DosStamp stamp) override {
        if (driveReadOnly_ || !InFolder())
            return DosError::AccessDenied;
        struct stat st {};
        if (drive_ && fstat(fd_, &st) == 0 && (link_ || st.st_nlink > 1)) {
            // Opened for reading under a name the host file shares: a new stamp
            // is given to a copy made for this name alone.
            DosStamp now = StampFromHost(st.st_mtime);
            if (now.date == stamp.date && now.time == stamp.time)
                return DosError::None;
            std::string copyPath;
            int copy = drive_->OwnCopy(std::string_view(dosPath_, dosPathSize_), copyPath);
            if (copy < 0)
                return DosError::AccessDenied;
            SetHostPath(copyPath);
            close(fd_);
            fd_ = copy;
            drive_ = nullptr;
            reopenable_ = false;
        }
        ++*generation_;
        timespec times[2] = {{0, UTIME_OMIT}, HostFromStamp(stamp)};
        return futimens(fd_, times) == 0 ? DosError::None : FromErrno(errno);
    }
    DosError Flush() override { return DosError::None; }
    // The reopen is served by the same host descriptor instead of a second open,
    // with nothing changed through the drive since. A change made on the host in
    // that moment is seen as a disk cache would see it; the length is asked of
    // the host again.
    bool KeepForReopen() override {
        if (!reopenable_)
            return false;
        keptGeneration_ = *generation_;
        return true;
    }
    bool Reopen() override {
        if (*generation_ != keptGeneration_)
            return false;
        length_.reset();
        return true;
    }

  private:
    // Is the file still beneath the root? Asked of the paths the kernel gives
    // the two descriptors now, so that a file renamed inside the folder while
    // open stays writable; without /proc, it must be where it was opened.
    bool InFolder() const {
        if (rootFd_ < 0)
            return true;
        std::string root = DescriptorPath(rootFd_), here = DescriptorPath(fd_);
        if (!root.empty() && !here.empty()) {
            if (root.back() != '/')
                root += '/';
            return here.compare(0, root.size(), root) == 0;
        }
        int now = OpenBeneathAt(rootFd_, std::string(HostPath()), O_PATH, 0);
        if (now < 0)
            return false;
        struct stat there {
        }, self{};
        bool same = fstat(now, &there) == 0 && fstat(fd_, &self) == 0 &&
                    there.st_dev == self.st_dev && there.st_ino == self.st_ino;
        close(now);
        return same;
    }

    // The path from the root, held in place when it is short, as nearly all are:
    // a file opened for reading on a writable drive carries one.
    void SetHostPath(std::string_view path) {
        if (path.size() <= sizeof hostPathShort_) {
            std::memcpy(hostPathShort_, path.data(), path.size());
            hostPathSize_ = path.size();
            hostPathLong_.clear();
        } else {
            hostPathLong_.assign(path);
            hostPathSize_ = SIZE_MAX;
        }
    }
    std::string_view HostPath() const {
        return hostPathSize_ == SIZE_MAX ? std::string_view(hostPathLong_)
                                         : std::string_view(hostPathShort_, hostPathSize_);
    }

    int fd_;
    int rootFd_ = -1;
    char hostPathShort_[96];
    size_t hostPathSize_ = 0;
    std::string hostPathLong_;
    mutable std::optional<uint32_t> length_;
    bool readOnly_;
    bool driveReadOnly_;
    std::shared_ptr<uint64_t> generation_;  // the drive's change count
    bool reopenable_ = false;
    uint64_t keptGeneration_ = 0;   // KeepForReopen
    FolderDrive* drive_ = nullptr;  // set for a file opened for reading (CopyBeforeStamp)
    char dosPath_[128];             // DOS's longest path is shorter
    size_t dosPathSize_ = 0;
    bool link_ = false;
};

}  // namespace

FolderDrive::FolderDrive(const std::filesystem::path& folder, const DriveConfig& config)
    : config_(config) {
    std::error_code error;
    root_ = std::filesystem::canonical(folder, error);
    if (error || !std::filesystem::is_directory(root_))
        throw MachineError(folder.string() + ": no such folder");
    rootText_ = root_.string();
    rootFd_ = open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0)
        throw MachineError(folder.string() + ": cannot open the folder");
}

FolderDrive::~FolderDrive() {
    for (int fd : callFds_)
        close(fd);
    close(rootFd_);
}

void FolderDrive::StartCall() {
    for (int fd : callFds_)
        close(fd);
    callFds_.clear();
    ++call_;
    Trim();
}

bool FolderDrive::Directory::Linked(const HostEntry& entry) const {
    return entry.link;
}

FolderDrive::HostEntry* FolderDrive::Directory::Find(std::string_view dosName) {
    const uint32_t slot = names.SlotOfDos(dosName);
    if (slot >= entries.size() || !entries[slot].present)
        return nullptr;
    return &entries[slot];
}

void FolderDrive::Directory::Put(uint32_t slot, HostEntry entry) {
    if (slot >= entries.size())
        entries.resize(slot + 1);
    if (!entries[slot].present)
        ++present;
    entries[slot] = std::move(entry);
    entries[slot].present = true;
}

void FolderDrive::Directory::Drop(HostEntry& entry) {
    if (entry.present)
        --present;
    entry.present = false;
}

int FolderDrive::DirectoryFd(Directory& dir) {
    dir.lastUse = ++useClock_;
    if (dir.relative.empty())
        return rootFd_;
    if (dir.fd >= 0 && dir.fdCall == call_)
        return dir.fd;
    dir.fd = OpenBeneath(dir.relative, O_PATH | O_DIRECTORY);
    dir.fdCall = call_;
    if (dir.fd >= 0)
        callFds_.push_back(dir.fd);
    return dir.fd;
}

int FolderDrive::OpenEntry(Directory& dir, const std::string& path, int flags, mode_t mode) {
    // By its path from the root, in one lookup: a link by its target's, any
    // other name by its directory's.
    dir.lastUse = ++useClock_;
    return OpenBeneath(path, flags, mode);
}

const std::string& FolderDrive::Path(const Directory& dir, const HostEntry& entry) {
    if (entry.link)
        return entry.target;
    path_.clear();
    if (!dir.relative.empty()) {
        path_ += dir.relative;
        path_ += '/';
    }
    path_ += entry.host;
    return path_;
}

bool FolderDrive::LeadsBack(const Directory& dir, const std::string& target) {
    auto atOrBelow = [&](const std::string& path) {
        return path.compare(0, target.size(), target) == 0 &&
               (path.size() == target.size() || path[target.size()] == '/');
    };
    return atOrBelow(dir.relative) || std::any_of(dir.above.begin(), dir.above.end(), atOrBelow);
}

int FolderDrive::OpenOwn(Directory& dir, HostEntry& entry, int flags, bool keepContents,
                         DosError& error) {
    error = DosError::None;
    int dirFd = DirectoryFd(dir);
    if (dirFd < 0) {
        error = DosError::PathNotFound;
        return -1;
    }
    // The name itself, never a link in its place; a pipe or device put there
    // since the listing is refused before anything is read or written.
    int fd = openat(dirFd, entry.host.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    int source = -1;
    struct stat st {};
    if (fd >= 0) {
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            error = DosError::AccessDenied;
            return -1;
        }
        if (st.st_nlink <= 1) {
            if (!keepContents && ftruncate(fd, 0) != 0) {
                error = FromErrno(errno);
                close(fd);
                return -1;
            }
            return fd;
        }
        source = fd;
    } else if (errno == ELOOP && entry.link) {
        source = OpenBeneath(entry.target, O_RDONLY | O_NONBLOCK);
        if (source < 0) {
            error = FromErrno(errno);
            return -1;
        }
        if (fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(source);
            error = DosError::AccessDenied;
            return -1;
        }
    } else {
        error = FromErrno(errno);
        return -1;
    }
    fd = ReplaceWithCopy(dirFd, entry.host, source, keepContents, error);
    close(source);
    if (fd >= 0) {
        entry.link = false;
        entry.target.clear();
        Changed();
    }
    return fd;
}

int FolderDrive::ReplaceWithCopy(int dirFd, const std::string& name, int source, bool keepContents,
                                 DosError& error) {
    struct stat st {};
    if (fstat(source, &st) != 0) {
        error = DosError::AccessDenied;
        return -1;
    }
    // The copy is made beside the name and renamed over it, so that the name
    // holds either the shared file or the whole copy, never part of one.
    char temp[64];
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::snprintf(temp, sizeof temp, ".zorvo-copy-%d-%u", static_cast<int>(getpid()),
                      ++tempCount_);
        fd = openat(dirFd, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = FromErrno(errno);
        return -1;
    }
    auto fail = [&](DosError e) {
        close(fd);
        unlinkat(dirFd, temp, 0);
        error = e;
        return -1;
    };
    if (keepContents) {
        std::vector<char> buffer(1 << 16);
        for (off_t at = 0;;) {
            ssize_t got = pread(source, buffer.data(), buffer.size(), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return fail(DosError::ReadFault);
            if (got == 0)
                break;
            for (ssize_t put = 0; put < got;) {
                ssize_t n =
                    pwrite(fd, buffer.data() + put, static_cast<size_t>(got - put), at + put);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return fail(DosError::AccessDenied);
                put += n;
            }
            at += got;
        }
    }
    char value[32];
    ssize_t n = fgetxattr(source, kDosAttrib, value, sizeof value);
    if (n > 0)
        fsetxattr(fd, kDosAttrib, value, static_cast<size_t>(n), 0);
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Another owner's file copied by someone else: the copy is theirs.
    }
    if (fchmod(fd, st.st_mode & 07777) != 0)
        return fail(DosError::AccessDenied);
    if (keepContents) {
        timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(fd, times);
        if (fdatasync(fd) != 0)
            return fail(DosError::WriteFault);
    }
    if (renameat(dirFd, temp, dirFd, name.c_str()) != 0)
        return fail(FromErrno(errno));
    return fd;
}

int FolderDrive::OwnCopy(std::string_view path, std::string& hostPath) {
    if (Failed(BeginChange()))
        return -1;
    Directory* dir = nullptr;
    std::string leaf;
    HostEntry* found = nullptr;
    if (Failed(Locate(path, dir, leaf, found)) || !found || found->directory)
        return -1;
    DosError error;
    int fd = OpenOwn(*dir, *found, O_RDONLY, true, error);
    if (fd >= 0)
        hostPath = Path(*dir, *found);
    return fd;
}

int FolderDrive::OpenBeneath(int base, const std::string& relative, int flags, mode_t mode) {
    return OpenBeneathAt(base, relative, flags, mode);
}

std::string FolderDrive::RootRelative(const std::filesystem::path& canonical) const {
    std::string full = canonical.string();
    std::string root = root_.string();
    if (full == root)
        return "";
    if (root.back() != '/')
        root += '/';
    if (full.compare(0, root.size(), root) != 0)
        return "..";  // outside: never used as a path
    return full.substr(root.size());
}

DriveInfo FolderDrive::Info() {
    DriveInfo info;
    info.removable = config_.removable;
    info.remote = config_.remote;
    info.readOnly = config_.readOnly;
    info.mediaDescriptor = config_.removable ? 0xF0 : 0xF8;
    info.label = config_.label;
    info.serial = config_.serial;
    info.fileSystem = "FAT16   ";
    struct statvfs fs {};
    if (fstatvfs(rootFd_, &fs) == 0) {
        // Clusters of 512-byte sectors, as large as needed to count the whole
        // file system in 16 bits (DOS's own limit), up to 64 KB clusters.
        uint64_t bytes = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
        uint8_t perCluster = 1;
        while (perCluster < 128 && bytes / (512u * perCluster) > 65525)
            perCluster = static_cast<uint8_t>(perCluster * 2);
        info.sectorsPerCluster = perCluster;
        info.totalClusters =
            static_cast<uint32_t>(std::min<uint64_t>(bytes / (512u * perCluster), UINT32_MAX));
    }
    return info;
}

DosError FolderDrive::FreeClusters(uint32_t& freeClusters) {
    struct statvfs fs {};
    if (fstatvfs(rootFd_, &fs) != 0)
        return DosError::GeneralFailure;
    DriveInfo info = Info();
    uint64_t bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    freeClusters = static_cast<uint32_t>(
        std::min<uint64_t>(bytes / (512u * info.sectorsPerCluster), info.totalClusters));
    return DosError::None;
}

DosError FolderDrive::Refresh(Directory& dir, std::vector<DirEntry>* entries) {
    int dirFd = DirectoryFd(dir);
    if (dirFd < 0)
        return DosError::PathNotFound;
    uint64_t generation = *generation_;
    int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return DosError::PathNotFound;
    struct stat self {};
    fstat(fd, &self);
    // The directory is read in blocks of the size the C library's readdir takes.
    constexpr size_t kLeastBlock = 32768, kMostBlock = 1 << 20;
    size_t block =
        std::min(std::max(static_cast<size_t>(self.st_blksize), kLeastBlock), kMostBlock);
    if (listingBuffer_.size() < block)
        listingBuffer_.resize(block);
    // What each host entry is, in the order read; the host names are apart, as the
    // short names are given from them.
    struct Seen {
        std::string target;  // a link's
        mode_t mode = 0;
        off_t size = 0;
        time_t mtime = 0;
        std::optional<uint8_t> dosAttrib;
        bool link = false;
    };
    std::vector<std::string> names;
    std::vector<Seen> seen;
    names.reserve(dir.present + 16);
    seen.reserve(dir.present + 16);
    for (;;) {
        long got = getdents64(fd, listingBuffer_.data(), block);
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const auto* item = reinterpret_cast<const dirent64*>(listingBuffer_.data() + at);
            at += item->d_reclen;
            if (item->d_ino == 0)
                continue;  // a deleted entry, as readdir skips it
            const char* name = item->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            Seen s;
            struct stat st {};
            // Resolving names needs only each entry's kind, which the listing itself
            // gives on most file systems; a find needs sizes, stamps and attributes.
            if (!entries && (item->d_type == DT_REG || item->d_type == DT_DIR)) {
                st.st_mode = item->d_type == DT_REG ? S_IFREG : S_IFDIR;
            } else if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            bool linked = S_ISLNK(st.st_mode);
            if (linked) {
                // A link is shown only when it ends inside the folder, as its target,
                // and a link to a directory only when it does not lead back up the
                // DOS path to where it stands (the tree would have no end).
                std::error_code error;
                auto target = std::filesystem::canonical(root_ / Join(dir.relative, name), error);
                if (error)
                    continue;
                s.target = RootRelative(target);
                if (s.target == ".." || s.target.empty())
                    continue;
                if (!StatBeneath(rootFd_, s.target, st) || S_ISLNK(st.st_mode) ||
                    (S_ISDIR(st.st_mode) && LeadsBack(dir, s.target)))
                    continue;
            }
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
                continue;  // devices, pipes and sockets are not files of a DOS disk
            s.link = linked;
            s.mode = st.st_mode;
            s.size = st.st_size;
            s.mtime = st.st_mtime;
            if (entries)
                s.dosAttrib = linked ? ReadDosAttribBeneath(rootFd_, rootText_, s.target)
                                     : ReadDosAttribAt(dirFd, name, rootText_, dir.relative);
            names.emplace_back(name);
            seen.push_back(std::move(s));
        }
    }
    close(fd);

    std::vector<uint32_t> slots;
    dir.names.Assign(names, &slots);
    for (HostEntry& entry : dir.entries)
        entry.present = false;
    dir.entries.resize(dir.names.Slots());
    dir.present = 0;
    size_t first = 0;
    LocalClock clock;
    if (entries) {
        entries->clear();
        entries->reserve(seen.size() + 2);
        if (dir.relative.empty() && config_.label) {
            DirEntry label;
            label.name = *config_.label;
            label.attributes = kVolumeLabel;
            entries->push_back(label);
        } else if (!dir.relative.empty()) {
            DirEntry dot;
            dot.attributes = kDirectory;
            dot.stamp = StampFromHost(self.st_mtime, clock);
            dot.name.assign(1, '.');
            entries->push_back(dot);
            dot.name.assign(2, '.');
            entries->push_back(dot);
        }
        first = entries->size();
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        Seen& s = seen[i];
        const uint32_t slot = slots[i];
        const std::string& dosName = dir.names.DosAt(slot);
        bool directory = S_ISDIR(s.mode);
        if (entries) {
            DirEntry& e = entries->emplace_back();
            e.name = dosName;
            e.attributes = AttributesFrom(s.mode, s.dosAttrib);
            e.stamp = StampFromHost(s.mtime, clock);
            e.size = directory ? 0 : static_cast<uint32_t>(std::min<off_t>(s.size, UINT32_MAX));
        }
        dir.Put(slot, HostEntry{std::move(names[i]), std::move(s.target), directory, s.link});
    }
    dir.stale = false;
    if (entries) {
        SortByName(*entries, first);
        if (generation == *generation_)
            KeepListing(dir, *entries, self.st_mtim.tv_sec * 1'000'000'000 + self.st_mtim.tv_nsec,
                        self.st_ctim.tv_sec * 1'000'000'000 + self.st_ctim.tv_nsec);
    }
    return DosError::None;
}

void FolderDrive::KeepListing(Directory& dir, const std::vector<DirEntry>& entries, int64_t mtime,
                              int64_t ctime) {
    // A directory changed a moment ago may change again within the same tick of
    // the host's file clock, which its stamps would not show: such a listing is
    // not kept.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t nowNs = now.tv_sec * 1'000'000'000 + now.tv_nsec;
    constexpr int64_t kSettled = 100'000'000;
    dir.haveListing = false;
    if (nowNs - mtime < kSettled || nowNs - ctime < kSettled)
        return;
    dir.listing = entries;
    dir.haveListing = true;
    dir.listingGeneration = *generation_;
    dir.listingMtime = mtime;
    dir.listingCtime = ctime;
    dir.listedAt = std::chrono::steady_clock::now();
}

bool FolderDrive::KeptListing(Directory& dir, std::vector<DirEntry>& entries) {
    // Only a listing of a moment ago, with no change made here since and the
    // directory itself untouched on the host: files changed by others in that
    // moment may show their sizes of a moment ago, as a disk cache would.
    constexpr auto kFresh = std::chrono::seconds(2);
    if (!dir.haveListing || dir.listingGeneration != *generation_ ||
        std::chrono::steady_clock::now() - dir.listedAt > kFresh)
        return false;
    int fd = DirectoryFd(dir);
    struct stat self {};
    if (fd < 0 || fstat(fd, &self) != 0 ||
        self.st_mtim.tv_sec * 1'000'000'000 + self.st_mtim.tv_nsec != dir.listingMtime ||
        self.st_ctim.tv_sec * 1'000'000'000 + self.st_ctim.tv_nsec != dir.listingCtime)
        return false;
    entries = dir.listing;
    return true;
}

DosError FolderDrive::FindDirectory(std::string_view dosDir, Directory*& dir,
                                    std::vector<DirEntry>* entries, bool* listed) {
    if (listed)
        *listed = false;
    // A walk names the same directory call after call: the last one found is
    // tried before the table.
    Directory* held =
        lastFound_ && lastFound_->first == dosDir ? lastFound_->second.get() : nullptr;
    if (!held)
        if (auto it = dirs_.find(dosDir); it != dirs_.end()) {
            lastFound_ = &*it;
            held = it->second.get();
        }
    if (held) {
        dir = held;
        dir->lastUse = ++useClock_;
        if (dir->stale) {
            if (DosError e = Refresh(*dir, entries); Failed(e))
                return e;
            if (listed)
                *listed = entries != nullptr;
        }
        return DosError::None;
    }
    std::string relative;
    std::vector<std::string> above;
    if (dosDir != "\\") {
        Directory* parent = nullptr;
        std::string leaf;
        HostEntry* entry = nullptr;
        if (DosError e = Locate(dosDir, parent, leaf, entry); Failed(e))
            return DosError::PathNotFound;
        if (!entry || !entry->directory)
            return DosError::PathNotFound;
        relative = Path(*parent, *entry);
        above = parent->above;
        if (!parent->relative.empty())
            above.push_back(parent->relative);
    }
    std::string key(dosDir);
    auto made = std::make_unique<Directory>();
    made->relative = std::move(relative);
    made->above = std::move(above);
    if (auto kept = keptNames_.find(key); kept != keptNames_.end()) {
        made->names = std::move(kept->second);
        keptNames_.erase(kept);
    }
    made->lastUse = ++useClock_;
    if (DosError e = Refresh(*made, entries); Failed(e)) {
        if (ShortNames kept = made->names.Kept(); kept.Size() > 0)
            keptNames_[key] = std::move(kept);
        return e;
    }
    if (listed)
        *listed = entries != nullptr;
    dir = made.get();
    if (key != "\\")
        if (auto parent = dirs_.find(Parent(key)); parent != dirs_.end())
            ++parent->second->heldBelow;
    for (const auto& [other, unused] : dirs_)
        if (other != "\\" && Parent(other) == key)
            ++made->heldBelow;
    dirs_[key] = std::move(made);
    return DosError::None;
}

DosError FolderDrive::Locate(std::string_view path, Directory*& dir, std::string& leaf,
                             HostEntry*& entry) {
    entry = nullptr;
    // Parent and Leaf, with the one search for the last separator.
    const size_t slash = path.rfind('\\');
    if (DosError e =
            FindDirectory(slash == 0 ? std::string_view("\\") : path.substr(0, slash), dir);
        Failed(e))
        return DosError::PathNotFound;
    leaf.assign(path.substr(slash + 1));
    entry = dir->Find(leaf);
    if (!entry) {
        // Something may have appeared on the host since the directory was read.
        if (DosError e = Refresh(*dir, nullptr); Failed(e))
            return DosError::PathNotFound;
        entry = dir->Find(leaf);
    }
    return DosError::None;
}

DosError FolderDrive::StatEntry(Directory& dir, const HostEntry& entry, const std::string& dosName,
                                DirEntry& out) {
    struct stat st {};
    bool linked = dir.Linked(entry);
    int base = linked ? rootFd_ : DirectoryFd(dir);
    if (base < 0 ||
        !(linked ? StatBeneath(rootFd_, entry.target, st)
                 : fstatat(base, entry.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) ||
        (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
        return DosError::FileNotFound;
    out.name = dosName;
    out.attributes = AttributesFrom(
        st.st_mode, linked ? ReadDosAttribBeneath(rootFd_, rootText_, entry.target)
                           : ReadDosAttribAt(base, entry.host.c_str(), rootText_, dir.relative));
    out.stamp = StampFromHost(st.st_mtime);
    out.size =
        S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
    return DosError::None;
}

DosError FolderDrive::List(std::string_view dosDir, std::vector<DirEntry>& entries) {
    StartCall();
    Directory* dir = nullptr;
    bool listed = false;
    if (DosError e = FindDirectory(dosDir, dir, &entries, &listed); Failed(e))
        return DosError::PathNotFound;
    if (listed || KeptListing(*dir, entries))
        return DosError::None;
    return Refresh(*dir, &entries);
}

DosError FolderDrive::Stat(std::string_view path, DirEntry& entry) {
    StartCall();
    if (path == "\\") {
        entry = DirEntry{"", kDirectory, {}, 0};
        return DosError::None;
    }
    Directory* dir = nullptr;
    std::string leaf;
    HostEntry* found = nullptr;
    if (DosError e = Locate(path, dir, leaf, found); Failed(e))
        return e;
    if (!found)
        return DosError::FileNotFound;
    return StatEntry(*dir, *found, leaf, entry);
}

DosError FolderDrive::OpenFile(std::string_view path, bool write,
                               std::unique_ptr<DriveFile>& file) {
    StartCall();
    Directory* dir = nullptr;
    std::string leaf;
    HostEntry* found = nullptr;
    if (DosError e = Locate(path, dir, leaf, found); Failed(e))
        return e;
    if (!found)
        return DosError::FileNotFound;
    if (found->directory)
        return DosError::AccessDenied;
    if (write) {
        if (config_.readOnly)
            return DosError::AccessDenied;
        DosError error;
        int fd = OpenOwn(*dir, *found, O_RDWR, true, error);
        if (fd < 0)
            return error;
        auto opened = std::make_unique<FolderFile>(fd, std::nullopt, false, false, generation_);
        opened->ChangedOnlyAt(rootFd_, Path(*dir, *found));
        file = std::move(opened);
        return DosError::None;
    }
    // Non-blocking, so that a pipe put in the file's place is never waited on;
    // whatever is not a regular file by now is let go of unread.
    const std::string& hostPath = Path(*dir, *found);
    int fd = OpenEntry(*dir, hostPath, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return FromErrno(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return DosError::FileNotFound;
    }
    const auto length = static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
    auto opened = std::make_unique<FolderFile>(fd, length, true, config_.readOnly, generation_);
    opened->MayServeReopen();
    if (!config_.readOnly) {
        opened->CopyBeforeStamp(this, path, found->link);
        opened->ChangedOnlyAt(rootFd_, hostPath);
    }
    file = std::move(opened);
    return DosError::None;
}

DosError FolderDrive::CreateFile(std::string_view path, uint8_t attributes,
                                 std::unique_ptr<DriveFile>& file) {
    if (DosError e = BeginChange(); Failed(e))
        return e;
    Directory* dir = nullptr;
    std::string leaf;
    HostEntry* found = nullptr;
    if (DosError e = Locate(path, dir, leaf, found); Failed(e))
        return e;
    int fd = -1;
    std::string hostPath;
    if (found) {
        if (found->directory)
            return DosError::AccessDenied;
        DirEntry current;
        if (Failed(StatEntry(*dir, *found, leaf, current)))
            return DosError::AccessDenied;
        if (current.attributes & kReadOnly)
            return DosError::AccessDenied;
        // Emptied as a file of its own: a link or a second name of a file gives
        // way to a new file, and the other names keep theirs.
        DosError error;
        fd = OpenOwn(*dir, *found, O_RDWR, false, error);
        if (fd < 0)
            return error;
        hostPath = Path(*dir, *found);
    } else {
        // A name the listing does not show (a link that leads outside, a device, a
        // pipe) is never opened: a new file must really be new.
        int parent = DirectoryFd(*dir);
        if (parent < 0)
            return DosError::PathNotFound;
        fd = OpenBeneath(parent, leaf, O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0)
            return FromErrno(errno, DosError::PathNotFound);
        hostPath = Join(dir->relative, leaf);
        dir->Put(dir->names.Bind(leaf, leaf), HostEntry{leaf, {}, false});
    }
    if (attributes & (kHidden | kSystem)) {
        char value[8];
        std::snprintf(value, sizeof value, "0x%x", attributes & (kHidden | kSystem | kArchive));
        fsetxattr(fd, kDosAttrib, value, std::strlen(value), 0);
    } else if (found) {
        fremovexattr(fd, kDosAttrib);
    }
    if (attributes & kReadOnly) {
        struct stat st {};
        fstat(fd, &st);
        fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
    }
    auto created = std::make_unique<FolderFile>(fd, 0, false, false, generation_);
    created->ChangedOnlyAt(rootFd_, std::move(hostPath));
    file = std::move(created);
    return DosError::None;
}

DosError FolderDrive::DeleteFile(std::string_view path) {
    if (DosError e = BeginChange(); Failed(e))
        return e;
    Directory* dir = nullptr;
    std::string leaf;
    HostEntry* found = nullptr;
    if (DosError e = Locate(path, dir, leaf, found); Failed(e))
        return e;
    if (!found)
        return DosError::FileNotFound;
    if (found->directory)
        return DosError::AccessDenied;
    DirEntry current;
    if (Failed(StatEntry(*dir, *found, leaf, current)) || (current.attributes & kReadOnly))
        return DosError::AccessDenied;
    // A link inside the folder is removed, never its target.
    int parent = DirectoryFd(*dir);
    if (parent < 0)
        return DosError::PathNotFound;
    int result = unlinkat(parent, found->host.c_str(), 0);
    int error = errno;
    if (result != 0)
        return FromErrno(error);
    dir->Drop(*found);
    dir->names.Forget(found->host);
    return DosError::None;
}

void FolderDrive::ForgetBelow(std::string_view dosDir) {
    std::string prefix = std::string(dosDir) + "\\";
    auto below = [&](const std::string& key) {
        return key == dosDir || key.compare(0, prefix.size(), prefix) == 0;
    };
    lastFound_ = nullptr;
    std::erase_if(dirs_, [&](const auto& item) { return below(item.first); });
    std::erase_if(keptNames_, [&](const auto& item) { return below(item.first); });
    CountHeldBelow();
}

void FolderDrive::CountHeldBelow() {
    for (auto& [key, dir] : dirs_)
        dir->heldBelow = 0;
    for (const auto& [key, dir] : dirs_)
        if (key != "\\")
            if (auto parent = dirs_.find(Parent(key)); parent != dirs_.end())
                ++parent->second->heldBelow;
}

void FolderDrive::Trim() {
    while (dirs_.size() > kKeptDirectories) {
        // Only a directory with none of its subdirectories held goes, so that the
        // levels above the one in use stay: a walk comes back to them.
        auto oldest = dirs_.end();
        for (auto it = dirs_.begin(); it != dirs_.end(); ++it)
            if (it->second->heldBelow == 0 &&
                (oldest == dirs_.end() || it->second->lastUse < oldest->second->lastUse))
                oldest = it;
        if (oldest == dirs_.end())
            return;
        if (ShortNames kept = oldest->second->names.Kept(); kept.Size() > 0)
            keptNames_[oldest->first] = std::move(kept);
        if (oldest->first != "\\")
            if (auto parent = dirs_.find(Parent(oldest->first)); parent != dirs_.end())
                --parent->second->heldBelow;
        lastFound_ = nullptr;
        dirs_.erase(oldest);
    }
}

FolderDrive::CacheCounts FolderDrive::Cached() const {
    CacheCounts counts;
    counts.directories = dirs_.size();
    for (const auto& [key, dir] : dirs_)
        counts.entries += dir->present + dir->listing.size();
    for (const auto& [key, names] : keptNames_)
        counts.keptNames += names.Size();
    return counts;
}

DosError FolderDrive::Rename(std::string_view from, std::string_view to) {
    if (DosError e = BeginChange(); Failed(e))
        return e;
    Directory* fromDir = nullptr;
    std::string fromLeaf;
    HostEntry* found = nullptr;
    if (DosError e = Locate(from, fromDir, fromLeaf, found); Failed(e))
        return e;
    if (!found)
        return DosError::FileNotFound;
    if (found->link && Parent(from) != Parent(to)) {
        // A link means something else from another directory: a linked file
        // moves as a file of its own, a linked directory stays where it is.
        if (found->directory)
            return DosError::AccessDenied;
        DosError error;
        int fd = OpenOwn(*fromDir, *found, O_RDONLY, true, error);
        if (fd < 0)
            return error;
        close(fd);
    }
    HostEntry source = *found;
    Directory* toDir = nullptr;
    std::string toLeaf;
    HostEntry* target = nullptr;
    if (DosError e = Locate(to, toDir, toLeaf, target); Failed(e))
        return DosError::PathNotFound;
    if (target)
        return DosError::AccessDenied;
    if (source.directory && to.substr(0, from.size() + 1) == std::string(from) + "\\")
        return DosError::AccessDenied;
    int fromFd = DirectoryFd(*fromDir);
    int toFd = DirectoryFd(*toDir);
    int result = -1, error = ENOENT;
    if (fromFd >= 0 && toFd >= 0) {
        result = renameat2(fromFd, source.host.c_str(), toFd, toLeaf.c_str(), RENAME_NOREPLACE);
        error = errno;
    }
    if (result != 0)
        return FromErrno(error);
    if (HostEntry* moved = fromDir->Find(fromLeaf))
        fromDir->Drop(*moved);
    fromDir->names.Forget(source.host);
    fromDir->stale = true;
    toDir->stale = true;
    if (source.directory)
        ForgetBelow(from);
    return DosError::None;
}

DosError FolderDrive::SetAttributes(std::string_view path, uint8_t attributes) {
    if (DosError e = BeginChange(); Failed(e))
        return e;
    Directory* dir = nullptr;
    std::string leaf;
    HostEntry* found = nullptr;
    if (DosError e = Locate(path, dir, leaf, found); Failed(e))
        return e;
    if (!found)
        return DosError::FileNotFound;
    int fd = OpenEntry(*dir, Path(*dir, *found), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return FromErrno(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
        close(fd);
        return DosError::FileNotFound;
    }
    bool directory = S_ISDIR(st.st_mode);
    mode_t mode = st.st_mode & 07777;
    mode_t wanted =
        (attributes & kReadOnly) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (directory)
        wanted = mode;
    uint8_t extra = attributes & (kHidden | kSystem | (directory ? 0 : kArchive));
    std::optional<uint8_t> current = ReadDosAttrib(fd);
    uint8_t currentExtra = current ? *current : (directory ? 0 : kArchive);
    bool newExtra = extra != (currentExtra & (kHidden | kSystem | kArchive));
    if (wanted == mode && !newExtra) {
        close(fd);
        return DosError::None;
    }
    if (found->link || (!directory && st.st_nlink > 1)) {
        // The attributes of this DOS name only: a linked directory is not ours to
        // change, a file gets them as a file of its own.
        close(fd);
        if (directory)
            return DosError::AccessDenied;
        DosError error;
        fd = OpenOwn(*dir, *found, O_RDONLY, true, error);
        if (fd < 0)
            return error;
    }
    DosError result = DosError::None;
    if (wanted != mode && fchmod(fd, wanted) != 0)
        result = DosError::AccessDenied;
    if (result == DosError::None && newExtra) {
        char value[8];
        std::snprintf(value, sizeof value, "0x%x", extra);
        if (fsetxattr(fd, kDosAttrib, value, std::strlen(value), 0) != 0 &&
            (attributes & (kHidden | kSystem)))
            result = DosError::AccessDenied;
    }
    close(fd);
    return result;
}

DosError FolderDrive::MakeDirectory(std::string_view path) {
    if (DosError e = BeginChange(); Failed(e))
        return e;
    Directory* dir = nullptr;
    std::string leaf;
    HostEntry* found = nullptr;
    if (DosError e = Locate(path, dir, leaf, found); Failed(e))
        return DosError::PathNotFound;
    if (found)
        return DosError::AccessDenied;
    int parent = DirectoryFd(*dir);
    if (parent < 0)
        return DosError::PathNotFound;
    int result = mkdirat(parent, leaf.c_str(), 0777);
    int error = errno;
    if (result != 0)
        return FromErrno(error, DosError::PathNotFound);
    dir->Put(dir->names.Bind(leaf, leaf), HostEntry{leaf, {}, true});
    return DosError::None;
}

DosError FolderDrive::RemoveDirectory(std::string_view path) {
    if (DosError e = BeginChange(); Failed(e))
        return e;
    Directory* dir = nullptr;
    std::string leaf;
    HostEntry* found = nullptr;
    if (DosError e = Locate(path, dir, leaf, found); Failed(e))
        return DosError::PathNotFound;
    if (!found || !found->directory)
        return DosError::PathNotFound;
    if (found->link)
        return DosError::AccessDenied;  // a link to a directory: not ours to remove
    int parent = DirectoryFd(*dir);
    if (parent < 0)
        return DosError::PathNotFound;
    int result = unlinkat(parent, found->host.c_str(), AT_REMOVEDIR);
    int error = errno;
    if (result != 0)
        return FromErrno(error, DosError::PathNotFound);
    ForgetBelow(path);
    dir->Drop(*found);
    dir->names.Forget(found->host);
    return DosError::None;
}

}  // namespace platform
