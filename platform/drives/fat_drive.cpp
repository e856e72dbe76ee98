// FAT12/FAT16 directories and files on a disk image. The FAT and the recently
// used directories are cached in memory (a scan of thousands of files must not
// reread them, nor hold every directory of a large disk), and
// every change is written through before the call returns: data first, then the
// FAT copies, then the directory entry, so a completed call leaves the image
// consistent and an interrupted one at worst leaves lost clusters.
#include "platform/drives/fat_drive.h"
#include "platform/little_endian.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Serves DOS file calls from a FAT12/FAT16 volume. The drive services begin with Sync, which drops
// the caches when the image's Generation has moved, then resolve the path to a Slot (directory
// cluster and byte offset). Entries are edited in the cache through EntryAt and stored by
// WriteEntry, while FAT changes gather in fat_ until Commit; both note the new Generation, so own
// writes are not taken for someone else's. Handles on the same entry share a Node found through
// nodes_. Pointers into a directory's bytes must not be kept across a Sync or a FreeSlot.
constexpr size_t kEntrySize = dirent::kSize;
constexpr size_t kNameSize = 11;  // 8 + 3, blank-padded
constexpr uint8_t kDeleted = 0xE5;
// The value includes the volume-label bit, so code that looks for labels has to rule out this
// exact value first.
constexpr uint8_t kLongName = 0x0F;
// Directories held beyond the most recently used few are let go of, oldest first,
// once they take more than this. The few always kept are the path a call walks
// (every call goes down from the root), however large its directories are.
constexpr size_t kDirectoryCacheLimit = 1u << 20;
// With 20 directories cached, TrimDirectories can drop at most the 4 oldest, even if the rest
// still exceed the limit.
constexpr size_t kRecentDirectories = 16;

// Allows bytes from 21h up, including those above 7Fh, except the listed punctuation; blanks and
// control characters stay false. Lower case passes because ToFatName raises it afterwards.
constexpr std::array<bool, 256> kValidNameChar = [] {
    std::array<bool, 256> valid{};
    for (unsigned c = 0x21; c < 256; ++c)
        valid[c] = true;
    for (char c : std::string_view("\"*+,./:;<=>?[\\]|"))
        valid[static_cast<uint8_t>(c)] = false;
    return valid;
}();

bool ValidNameChar(uint8_t c) {
    return kValidNameChar[c];
}

// "NAME.EXT" to the 11-byte form of a directory entry. Parts longer than 8 and 3
// characters are cut, as DOS's own name parsing does.
bool ToFatName(std::string_view text, FatDrive::Name& name) {
    // This also turns away "." and "..", so a path cannot reach those two directory entries.
    if (text.empty() || text.front() == '.')
        return false;
    // One dot at most is accepted: "A.B" splits into A and B, "A." has an empty extension, "A.B.C"
    // is refused.
    size_t dot = text.find('.');
    std::string_view base = text.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    if (base.empty() || ext.find('.') != std::string_view::npos)
        return false;
    name.fill(' ');
    // Characters past the eighth are dropped without a validity test, so "ABCDEFGH+" becomes
    // ABCDEFGH instead of failing.
    for (size_t i = 0; i < base.size() && i < 8; ++i) {
        uint8_t c = static_cast<uint8_t>(base[i]);
        if (!ValidNameChar(c))
            return false;
        name[i] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    for (size_t i = 0; i < ext.size() && i < 3; ++i) {
        uint8_t c = static_cast<uint8_t>(ext[i]);
        if (!ValidNameChar(c))
            return false;
        name[8 + i] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    if (name[0] == kDeleted)
        name[0] = 0x05;  // a real 0xE5 first byte is kept as 0x05
    return true;
}

std::string Trimmed(const uint8_t* p, size_t n) {
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Turns the stored 11 bytes back into text, undoing the 05h substitution of ToFatName. A volume
// label uses the 11 characters as one piece, so it gets no dot.
std::string EntryName(const uint8_t* e) {
    uint8_t raw[kNameSize];
    std::memcpy(raw, e + dirent::kName, kNameSize);
    if (raw[0] == 0x05)
        raw[0] = kDeleted;
    if (e[dirent::kAttributes] & kVolumeLabel)
        return Trimmed(raw, kNameSize);
    std::string name = Trimmed(raw, 8);
    std::string ext = Trimmed(raw + 8, 3);
    return ext.empty() ? name : name + "." + ext;
}

DirEntry ToDirEntry(const uint8_t* e) {
    DirEntry entry;
    entry.name = EntryName(e);
    entry.attributes = e[dirent::kAttributes];
    entry.stamp.time = le::Get16(e + dirent::kTime);
    entry.stamp.date = le::Get16(e + dirent::kDate);
    // Directories and labels report size 0 whatever their size field holds.
    entry.size =
        e[dirent::kAttributes] & (kDirectory | kVolumeLabel) ? 0 : le::Get32(e + dirent::kFileSize);
    return entry;
}

uint32_t EntryCluster(const uint8_t* e) {
    return le::Get16(e + dirent::kCluster);
}

// Empty parts are skipped, so "\A\\B\" gives A and B, and the root gives an empty list. The views
// point into path and last no longer than its text.
std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t at = 0;
    while (at < path.size()) {
        size_t next = path.find_first_of("\\/", at);
        if (next == std::string_view::npos)
            next = path.size();
        if (next > at)
            parts.push_back(path.substr(at, next - at));
        at = next + 1;
    }
    return parts;
}

// Bytes without a field here become zero, so nothing of a deleted entry in the same slot survives.
// The cluster fits 16 bits because ParseBootSector refuses volumes of 65525 clusters or more.
void FillEntry(uint8_t* e, const FatDrive::Name& name, uint8_t attributes, DosStamp stamp,
               uint32_t cluster, uint32_t size) {
    std::memset(e, 0, kEntrySize);
    std::memcpy(e + dirent::kName, name.data(), kNameSize);
    e[dirent::kAttributes] = attributes;
    le::Put16(e + 22, stamp.time);
    le::Put16(e + 24, stamp.date);
    le::Put16(e + 26, static_cast<uint16_t>(cluster));
    le::Put32(e + 28, size);
}

}  // namespace

// An open file's state, shared by every handle on the same directory entry so
// that a write through one is seen by the others.
struct FatDrive::Node {
    // Key of this node in nodes_; Rename changes both together when a file moves to another
    // directory.
    Slot slot;
    // This and size mirror the directory entry; CheckOpenFiles compares the two to find out
    // whether the entry still belongs to this file.
    uint32_t firstCluster = 0;
    uint32_t size = 0;
    // Cluster numbers in file order, to be read through FatFile::Chain, which rebuilds them when
    // chainValid is false.
    std::vector<uint32_t> chain;
    bool chainValid = false;
    bool stampSet = false;  // set-stamp was called: writes keep that stamp
    // The slot may already hold another file's entry, so calls on the handle must stop before
    // using what is there.
    bool deleted = false;
    bool label = false;
};

// One handle. It keeps a plain reference to the drive, which therefore has to outlive it. Size,
// clusters and stamp state sit in the shared node; the handle itself holds just the access mode
// and the reopen mark.
class FatFile : public DriveFile {
  public:
    FatFile(FatDrive& drive, std::shared_ptr<FatDrive::Node> node, bool write)
        : drive_(drive), node_(std::move(node)), write_(write) {}

    DosError ReadAt(uint32_t offset, std::span<uint8_t> buffer, uint32_t& count) override;
    DosError WriteAt(uint32_t offset, std::span<const uint8_t> data, uint32_t& count) override;
    DosError SetLength(uint32_t length) override;
    uint32_t Length() const override { return node_->size; }
    DosError GetStamp(DosStamp& stamp) override;
    DosError SetStamp(DosStamp stamp) override;
    // Nothing is pending here: WriteAt, SetLength and SetStamp write through before they return.
    DosError Flush() override { return DosError::None; }
    // A file read and closed serves a reopen while nothing on the image has
    // changed since.
    bool KeepForReopen() override {
        if (write_)
            return false;
        keptGeneration_ = drive_.volume_.image->Generation();
        return true;
    }
    bool Reopen() override {
        // A write to some other file on the image also moves Generation and so refuses the reopen.
        return !node_->deleted && drive_.volume_.image->Generation() == keptGeneration_;
    }

  private:
    std::vector<uint32_t>& Chain();
    DosError CanWrite() const;
    // Grows the chain to hold length bytes; false when the disk has too few clusters
    // (the chain then holds as many as there were).
    bool Reserve(uint32_t length);
    // Frees the clusters beyond what length bytes need.
    void Trim(uint32_t length);
    bool CopyBytes(uint32_t offset, std::span<uint8_t> read, std::span<const uint8_t> write);
    bool UpdateEntry(bool written);
    bool ZeroFill(uint32_t from, uint32_t to);

    FatDrive& drive_;
    std::shared_ptr<FatDrive::Node> node_;
    bool write_;
    uint64_t keptGeneration_ = 0;  // KeepForReopen
};

// --- mounting and caches ---

std::unique_ptr<FatDrive> FatDrive::Mount(Volume volume, Options options, std::string& error) {
    // Parsing comes first since the FAT's place and width are taken from the layout. An empty
    // string from ParseBootSector means success, so error ends up empty after a successful mount.
    std::vector<uint8_t> boot(kSectorSize);
    if (volume.sectorCount == 0 || !volume.Read(0, 1, boot)) {
        error = "cannot read the boot sector";
        return nullptr;
    }
    std::unique_ptr<FatDrive> drive(new FatDrive);
    error = ParseBootSector(boot, volume.sectorCount, drive->layout_);
    if (!error.empty())
        return nullptr;
    if (!drive->fat_.Load(volume, drive->layout_)) {
        error = "cannot read the FAT";
        return nullptr;
    }
    // A read-only image overrides the options; CreateFile and the other changing calls then fail
    // with WriteProtect before they touch cached data.
    if (!volume.image->Writable())
        options.readOnly = true;
    drive->volume_ = std::move(volume);
    drive->options_ = std::move(options);
    // Starting from the current counters keeps the first Sync from rereading what was just loaded.
    drive->seenGeneration_ = drive->volume_.image->Generation();
    drive->seenOutsideChanges_ = drive->volume_.image->OutsideChanges();
    return drive;
}

FatDrive::~FatDrive() = default;

// Someone else (a BIOS write through the same image, another drive on it, or
// another program) changed sectors: what is cached may be stale, so it is read
// again.
void FatDrive::Sync() {
    // Refresh goes first because it moves the counters compared below. Directories are also
    // trimmed here and not in LoadDirectory: Sync runs at the start of a call, when no pointer
    // from LoadDirectory or EntryAt is in use, whereas trimming in the middle could free bytes
    // still being edited.
    volume_.image->Refresh();
    const bool outside = volume_.image->OutsideChanges() != seenOutsideChanges_;
    if (volume_.image->Generation() != seenGeneration_) {
        knownParents_.clear();
        std::vector<uint8_t> boot(kSectorSize);
        FatLayout layout;
        // A boot sector that no longer parses leaves the old layout in force.
        if (volume_.Read(0, 1, boot) && ParseBootSector(boot, volume_.sectorCount, layout).empty())
            layout_ = layout;
        fat_.Load(volume_, layout_);
        directories_.clear();
        cachedBytes_ = 0;
        // Open files keep their nodes but must rebuild their cluster lists from the reloaded FAT.
        for (auto& [slot, weak] : nodes_)
            if (auto node = weak.lock())
                node->chainValid = false;
        seenGeneration_ = volume_.image->Generation();
        seenOutsideChanges_ = volume_.image->OutsideChanges();
        // Needs the directory cache already emptied, so that EntryAt fetches the entries as they
        // now are on the image.
        if (outside)
            CheckOpenFiles();
    } else if (cachedBytes_ > kDirectoryCacheLimit && directories_.size() > kRecentDirectories) {
        TrimDirectories();
    }
    // Nodes whose last handle is closed have expired; the map holds weak pointers and is cleaned
    // here.
    for (auto it = nodes_.begin(); it != nodes_.end();)
        it = it->second.expired() ? nodes_.erase(it) : std::next(it);
}

// After another program changed the image: a file open here whose entry it
// changed or removed cannot go on (its clusters may now be someone else's).
void FatDrive::CheckOpenFiles() {
    for (auto& [slot, weak] : nodes_) {
        auto node = weak.lock();
        if (!node || node->deleted)
            continue;
        const uint8_t* e = EntryAt(slot);
        // What counts is where the data lies and how long it is: a changed name, attribute or
        // stamp passes, a changed first cluster or size does not. A label's node keeps size 0, so
        // its size field is not compared.
        bool same = e[0] != 0 && e[0] != kDeleted && EntryCluster(e) == node->firstCluster &&
                    (node->label || le::Get32(e + dirent::kFileSize) == node->size);
        if (!same) {
            volume_.image->Conflict("a file open on it was changed by another program");
            node->deleted = true;  // reached only while an exception is on its way
        }
    }
}

// Sorts a copy of the keys by last use and erases from the old end until the bytes fit the limit
// or 16 directories remain. cachedBytes_ is lowered with each erase, since the loop tests it.
void FatDrive::TrimDirectories() {
    std::vector<std::pair<uint64_t, uint32_t>> byAge;  // last use, cluster
    byAge.reserve(directories_.size());
    for (const auto& [cluster, dir] : directories_)
        byAge.emplace_back(dir->lastUse, cluster);
    std::sort(byAge.begin(), byAge.end());
    for (size_t i = 0; i + kRecentDirectories < byAge.size() && cachedBytes_ > kDirectoryCacheLimit;
         ++i) {
        auto it = directories_.find(byAge[i].second);
        cachedBytes_ -= it->second->bytes.size();
        directories_.erase(it);
    }
}

// Writes the pending FAT changes and takes the resulting Generation as seen; without that the next
// Sync would treat these writes as foreign and drop the caches.
bool FatDrive::Commit() {
    knownParents_.clear();
    bool ok = fat_.Flush(volume_);
    seenGeneration_ = volume_.image->Generation();
    return ok;
}

DosStamp FatDrive::Now() const {
    if (options_.clock)
        return options_.clock();
    // Year 0 (1980), month 1 and day 1 pack into 1 << 5 | 1 = 33.
    return DosStamp{static_cast<uint16_t>(1 << 5 | 1), 0};  // 1980-01-01 00:00:00
}

// Returns the cached directory keyed by its first cluster, 0 being the root, or reads it whole.
// The pointer stays good while other directories are loaded, because each Directory has its own
// allocation; it ends when the directory is dropped. nullptr means a read failed, and then nothing
// was cached.
FatDrive::Directory* FatDrive::LoadDirectory(uint32_t cluster) {
    auto found = directories_.find(cluster);
    if (found != directories_.end()) {
        found->second->lastUse = ++useClock_;
        return found->second.get();
    }
    auto dir = std::make_unique<Directory>();
    dir->lastUse = ++useClock_;
    // The root lies in its fixed area ahead of cluster 2 and has no FAT chain; a subdirectory is
    // spread over its clusters.
    if (cluster == 0) {
        for (uint32_t s = 0; s < layout_.rootSectors; ++s)
            dir->sectors.push_back(layout_.rootSector + s);
    } else {
        std::vector<uint32_t> chain = fat_.Chain(cluster);
        fat_.CloseChain(chain);
        for (uint32_t c : chain)
            for (uint32_t s = 0; s < layout_.sectorsPerCluster; ++s)
                dir->sectors.push_back(layout_.ClusterSector(c) + s);
    }
    dir->bytes.resize(dir->sectors.size() * kSectorSize);
    // Directory sectors are usually consecutive: read them in runs.
    for (size_t i = 0; i < dir->sectors.size();) {
        // Sectors 40, 41, 42, 50 become one read of three sectors and one of a single sector.
        size_t run = 1;
        while (i + run < dir->sectors.size() && dir->sectors[i + run] == dir->sectors[i] + run)
            ++run;
        if (!volume_.Read(dir->sectors[i], static_cast<uint32_t>(run),
                          std::span(dir->bytes).subspan(i * kSectorSize)))
            return nullptr;
        i += run;
    }
    cachedBytes_ += dir->bytes.size();
    return directories_.emplace(cluster, std::move(dir)).first->second.get();
}

// Slots come from Find or FreeSlot, whose directory is then cached, so the entry
// is there. Should it not be (a read fault), the entry reads as empty and writing
// it back fails, instead of touching memory that is not ours.
uint8_t* FatDrive::EntryAt(const Slot& slot) {
    Directory* dir = LoadDirectory(slot.dir);
    if (dir == nullptr || slot.offset + kEntrySize > dir->bytes.size()) {
        scratch_.fill(0);
        return scratch_.data();
    }
    // Points into the cached bytes. FreeSlot may resize them, so callers call it first and EntryAt
    // afterwards; edits reach the image through WriteEntry.
    return &dir->bytes[slot.offset];
}

// Stores the whole 512-byte sector around the entry as the cache holds it, so the edit has to be
// made in the cache beforehand. An entry at offset 1056 lies in the directory's sector index 2.
bool FatDrive::WriteEntry(const Slot& slot) {
    Directory* dir = LoadDirectory(slot.dir);
    if (dir == nullptr)
        return false;
    // The name, the deleted mark or the cluster may have changed, and both the name index and the
    // remembered parent paths are built from such entries.
    dir->indexed = false;
    knownParents_.clear();
    size_t index = slot.offset / kSectorSize;
    bool ok = volume_.Write(dir->sectors[index],
                            std::span(dir->bytes).subspan(index * kSectorSize, kSectorSize));
    seenGeneration_ = volume_.image->Generation();
    return ok;
}

// Gives the byte offset of an entry within the directory. In label mode the name is ignored and
// the first volume label wins; otherwise labels are skipped, so a file may bear the same name as
// the label.
std::optional<uint32_t> FatDrive::Find(uint32_t cluster, const Name& name, bool label) {
    Directory* dir = LoadDirectory(cluster);
    if (dir == nullptr)
        return std::nullopt;
    if (label) {
        for (size_t at = 0; at + kEntrySize <= dir->bytes.size(); at += kEntrySize) {
            const uint8_t* e = &dir->bytes[at];
            // A zero first byte marks the end: slots from here on were never used.
            if (e[0] == 0)
                break;
            if (e[0] != kDeleted && e[dirent::kAttributes] != kLongName &&
                (e[dirent::kAttributes] & kVolumeLabel))
                return static_cast<uint32_t>(at);
        }
        return std::nullopt;
    }
    // Large directories are searched through a hash index, so that opening every
    // file of a directory of thousands stays linear.
    if (!dir->indexed) {
        dir->index.clear();
        for (size_t at = 0; at + kEntrySize <= dir->bytes.size(); at += kEntrySize) {
            const uint8_t* e = &dir->bytes[at];
            if (e[0] == 0)
                break;
            if (e[0] == kDeleted || e[dirent::kAttributes] == kLongName ||
                (e[dirent::kAttributes] & kVolumeLabel))
                continue;
            // emplace keeps the first of two equal names, the one a scan from the start would
            // find.
            dir->index.emplace(
                std::string(reinterpret_cast<const char*>(e + dirent::kName), kNameSize),
                static_cast<uint32_t>(at));
        }
        dir->indexed = true;
    }
    // Both sides are in stored form (blank-padded, 05h for a leading E5h), so the bytes are
    // compared as they are.
    auto found =
        dir->index.find(std::string(reinterpret_cast<const char*>(name.data()), kNameSize));
    if (found == dir->index.end())
        return std::nullopt;
    return found->second;
}

// The path's directory as a cluster (0 for the root) and its last part as a name.
bool FatDrive::LoopsBack(const uint8_t* entry, const Lineage& lineage) {
    return (entry[dirent::kAttributes] & kDirectory) &&
           std::find(lineage.begin(), lineage.end(), EntryCluster(entry)) != lineage.end();
}

// Tells parent failures from leaf failures: PathNotFound when a directory on the way cannot be
// entered, FileNotFound when the last part is no valid name. Whether the last part exists is left
// to the caller. For the root path, root is true and name is not filled in.
DosError FatDrive::ResolveParent(std::string_view path, uint32_t& parent, Name& name, bool& root,
                                 Lineage* lineage) {
    // A walk names one directory's files in turn, and lists the directory and
    // its parent between them: the clusters of the last few directories named
    // are kept until a directory entry changes.
    size_t end = path.find_last_not_of("\\/");
    // "\A\B\F.TXT" gives leaf 5 and the parent text "\A\B\". Without a separator find_last_of
    // yields npos, and adding 1 wraps to 0.
    size_t leaf = end == std::string_view::npos ? 0 : path.find_last_of("\\/", end) + 1;
    std::string_view parentPath = path.substr(0, leaf);
    if (end != std::string_view::npos) {
        for (const KnownParent& known : knownParents_) {
            // The text is compared literally; another spelling of the same directory simply takes
            // the full walk.
            if (known.path != parentPath)
                continue;
            root = false;
            parent = known.cluster;
            if (lineage)
                *lineage = known.lineage;
            return ToFatName(path.substr(leaf, end + 1 - leaf), name) ? DosError::None
                                                                      : DosError::FileNotFound;
        }
    }
    std::vector<std::string_view> parts = Components(path);
    root = parts.empty();
    parent = 0;
    Lineage walked{0};
    if (lineage)
        *lineage = walked;
    if (root)
        return DosError::None;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        Name part;
        if (!ToFatName(parts[i], part))
            return DosError::PathNotFound;
        auto at = Find(parent, part);
        if (!at)
            return DosError::PathNotFound;
        const uint8_t* e = EntryAt({parent, *at});
        if (!(e[dirent::kAttributes] & kDirectory) || LoopsBack(e, walked))
            return DosError::PathNotFound;
        parent = EntryCluster(e);
        if (!fat_.IsCluster(parent))
            return DosError::PathNotFound;  // a damaged entry must not alias the root
        walked.push_back(parent);
    }
    if (!ToFatName(parts.back(), name))
        return DosError::FileNotFound;
    // The parent added first leaves first; a hit does not move it back. Failed walks are not
    // remembered.
    if (knownParents_.size() == kKnownParents)
        knownParents_.erase(knownParents_.begin());
    knownParents_.push_back(KnownParent{std::string(parentPath), parent, walked});
    if (lineage)
        *lineage = std::move(walked);
    return DosError::None;
}

// A bad last name is PathNotFound here, not FileNotFound, because the whole path is meant to be a
// directory.
DosError FatDrive::FindDirectory(std::string_view path, uint32_t& cluster) {
    uint32_t parent;
    Name name;
    bool root;
    Lineage lineage;
    if (ResolveParent(path, parent, name, root, &lineage) != DosError::None)
        return DosError::PathNotFound;
    if (root) {
        cluster = 0;
        return DosError::None;
    }
    auto at = Find(parent, name);
    if (!at)
        return DosError::PathNotFound;
    const uint8_t* e = EntryAt({parent, *at});
    if (!(e[dirent::kAttributes] & kDirectory) || LoopsBack(e, lineage))
        return DosError::PathNotFound;
    cluster = EntryCluster(e);
    return fat_.IsCluster(cluster) ? DosError::None : DosError::PathNotFound;
}

// Success with at unset means that the parent exists and the name is free. CreateFile,
// MakeDirectory and the target of Rename build on that; the other callers report the entry as
// missing.
DosError FatDrive::Locate(std::string_view path, Located& found) {
    if (DosError e = ResolveParent(path, found.parent, found.name, found.root, &found.lineage);
        Failed(e))
        return e;
    if (!found.root)
        found.at = Find(found.parent, found.name);
    return DosError::None;
}

// Caches are refreshed before the path is resolved, since the caller goes on to edit cached
// entries and to write whole sectors of them.
DosError FatDrive::BeginChange() {
    Sync();
    return options_.readOnly ? DosError::WriteProtect : DosError::None;
}

// The first deleted or never used entry; a full subdirectory grows by one zeroed
// cluster, the root cannot grow.
std::optional<uint32_t> FatDrive::FreeSlot(uint32_t cluster) {
    Directory* dir = LoadDirectory(cluster);
    if (dir == nullptr)
        return std::nullopt;
    for (size_t at = 0; at + kEntrySize <= dir->bytes.size(); at += kEntrySize)
        if (dir->bytes[at] == 0 || dir->bytes[at] == kDeleted)
            return static_cast<uint32_t>(at);
    if (cluster == 0)
        return std::nullopt;
    std::vector<uint32_t> chain = fat_.Chain(cluster);
    if (chain.empty())
        return std::nullopt;  // no cluster of the volume: nothing to grow
    // The new cluster is linked behind the directory's last one, in memory until Commit.
    std::vector<uint32_t> taken = fat_.Allocate(chain.back(), 1);
    if (taken.empty())
        return std::nullopt;
    // Zeroed before the FAT on the image links to it; otherwise old file data in the cluster would
    // be read as entries. On failure the chain is cut back to its former end.
    if (!ZeroBytes(uint64_t{layout_.ClusterSector(taken[0])} * kSectorSize,
                   layout_.ClusterBytes())) {
        fat_.Free(taken[0]);
        fat_.Set(chain.back(), FatTable::kEndOfChain);
        return std::nullopt;
    }
    Commit();
    // The old size is the offset of the first entry in the new cluster. The resize can move the
    // bytes, which ends pointers obtained from EntryAt before.
    uint32_t at = static_cast<uint32_t>(dir->bytes.size());
    for (uint32_t s = 0; s < layout_.sectorsPerCluster; ++s)
        dir->sectors.push_back(layout_.ClusterSector(taken[0]) + s);
    dir->bytes.resize(dir->bytes.size() + layout_.ClusterBytes(), 0);
    cachedBytes_ += layout_.ClusterBytes();
    return at;
}

// Long-name parts in front of an entry that goes away would be orphans; they go too.
void FatDrive::DropLongName(const Slot& slot) {
    Directory* dir = LoadDirectory(slot.dir);
    if (dir == nullptr)
        return;
    // Goes backwards because the parts of a long name stand directly before their short entry; the
    // first other entry ends the run. At offset 0 nothing precedes and the loop does not start.
    for (uint32_t at = slot.offset; at >= kEntrySize;) {
        at -= kEntrySize;
        uint8_t* e = &dir->bytes[at];
        if (e[dirent::kAttributes] != kLongName || e[0] == kDeleted || e[0] == 0)
            break;
        e[0] = kDeleted;
        WriteEntry({slot.dir, at});
    }
}

// Changes just the first byte of the entry and frees no clusters; callers that give up the data
// free the chain themselves.
void FatDrive::MarkDeleted(const Slot& slot) {
    DropLongName(slot);
    EntryAt(slot)[0] = kDeleted;
    WriteEntry(slot);
}

// Gives handles on one slot the same Node as long as one of them is open. With create false it
// merely asks whether the file is open. With create true an expired pointer is replaced by a fresh
// node read from the entry.
std::shared_ptr<FatDrive::Node> FatDrive::NodeFor(const Slot& slot, bool create) {
    auto found = nodes_.find(slot);
    if (found != nodes_.end())
        if (auto node = found->second.lock())
            return node;
    if (!create)
        return nullptr;
    auto node = std::make_shared<Node>();
    const uint8_t* e = EntryAt(slot);
    node->slot = slot;
    node->firstCluster = EntryCluster(e);
    node->size = e[dirent::kAttributes] & kVolumeLabel ? 0 : le::Get32(e + dirent::kFileSize);
    node->label = e[dirent::kAttributes] & kVolumeLabel;
    nodes_[slot] = node;
    return node;
}

// Takes a byte offset in the volume, unlike FatFile::ZeroFill, which takes file offsets. 150000
// bytes go out as 65536, 65536 and 18928.
bool FatDrive::ZeroBytes(uint64_t offset, uint64_t count) {
    static const std::vector<uint8_t> zeros(64 * 1024, 0);
    while (count > 0) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, zeros.size()));
        if (!volume_.WriteBytes(offset, std::span(zeros).first(n)))
            return false;
        offset += n;
        count -= n;
    }
    return true;
}

// --- invariants ---

std::string FatDrive::CheckInvariants(bool wholeVolume) const {
    // Compares memory with the image as it stands, without Sync, and returns the first
    // contradiction or "". wholeVolume adds checks that damage already on the volume could fail.
    const FatLayout& l = layout_;
    if (!fat_.AllWritten())
        return "FAT changes not written";
    std::vector<uint8_t> copy(size_t{l.sectorsPerFat} * kSectorSize);
    for (uint32_t n = 0; n < l.fatCount; ++n) {
        if (!volume_.Read(l.reservedSectors + n * l.sectorsPerFat, l.sectorsPerFat, copy))
            return "FAT copy " + std::to_string(n + 1) + " cannot be read";
        const std::span<const uint8_t> held = fat_.Bytes();
        auto differs = [&](uint32_t sector) {
            return !std::equal(held.begin() + sector * kSectorSize,
                               held.begin() + (sector + 1) * kSectorSize,
                               copy.begin() + sector * kSectorSize);
        };
        // Later copies may have differed when the volume was mounted, so normally just the sectors
        // written here have to match in them.
        if (n == 0 || wholeVolume) {
            for (uint32_t s = 0; s < l.sectorsPerFat; ++s)
                if (differs(s))
                    return "FAT copy " + std::to_string(n + 1) +
                           " differs from the FAT held in sector " + std::to_string(s);
        } else {
            for (uint32_t s : fat_.WrittenSectors())
                if (differs(s))
                    return "FAT copy " + std::to_string(n + 1) + " differs in written sector " +
                           std::to_string(s);
        }
    }
    std::vector<uint8_t> sector(kSectorSize);
    std::set<uint32_t> owned;
    for (const auto& [cluster, dir] : directories_) {
        for (size_t i = 0; i < dir->sectors.size(); ++i) {
            if (!volume_.Read(dir->sectors[i], 1, sector) ||
                !std::equal(sector.begin(), sector.end(), dir->bytes.begin() + i * kSectorSize))
                return "cached directory " + std::to_string(cluster) + " differs from the image";
        }
        for (size_t at = 0; at + kEntrySize <= dir->bytes.size(); at += kEntrySize) {
            const uint8_t* e = &dir->bytes[at];
            if (e[0] == 0)
                break;
            // "." and ".." name clusters owned by other entries and would show up as shared.
            if (e[0] == kDeleted || e[0] == '.' || e[dirent::kAttributes] == kLongName ||
                (e[dirent::kAttributes] & kVolumeLabel))
                continue;
            const uint32_t first = EntryCluster(e);
            if (first == 0)
                continue;
            const std::string where =
                "entry " + EntryName(e) + " of directory " + std::to_string(cluster);
            if (!fat_.IsCluster(first) || fat_.Raw(first) == 0) {
                if (wholeVolume)
                    return where + " names free cluster " + std::to_string(first);
                continue;  // damage the volume came with
            }
            if (!wholeVolume)
                continue;
            // A cluster reached twice, through two entries or twice in one chain, fails the
            // insert. The search covers the cached directories.
            for (uint32_t c : fat_.Chain(first))
                if (!owned.insert(c).second)
                    return where + " shares cluster " + std::to_string(c);
        }
    }
    for (const auto& [slot, weak] : nodes_) {
        auto node = weak.lock();
        if (!node || node->deleted)
            continue;
        // find rather than LoadDirectory: a const check must not fill the cache.
        auto dir = directories_.find(slot.dir);
        if (dir == directories_.end())
            continue;  // let go of: read again when used
        const uint8_t* e = &dir->second->bytes[slot.offset];
        if (EntryCluster(e) != node->firstCluster ||
            (!node->label && le::Get32(e + dirent::kFileSize) != node->size))
            return "open file " + EntryName(e) + ": its entry does not say what it holds";
        if (node->firstCluster != 0 && fat_.IsCluster(node->firstCluster) &&
            fat_.Raw(node->firstCluster) == 0)
            return "open file " + EntryName(e) + " starts at a free cluster";
    }
    return "";
}

// --- drive services ---

DriveInfo FatDrive::Info() {
    Sync();
    DriveInfo info;
    info.removable = options_.removable;
    info.readOnly = options_.readOnly;
    info.mediaDescriptor = layout_.media;
    info.bytesPerSector = kSectorSize;
    info.sectorsPerCluster = layout_.sectorsPerCluster;
    info.totalClusters = layout_.clusterCount;
    // The name is ignored in label mode; the lookup goes to the root, where CreateFile puts
    // labels.
    if (auto at = Find(0, Name{}, true))
        info.label = EntryName(EntryAt({0, *at}));
    info.serial = layout_.serial;
    // Without an extended BPB, DOS describes the disk as it does any unlabelled one.
    info.mediaLabel = layout_.serial ? layout_.bpbLabel : std::string("NO NAME    ");
    info.fileSystem = layout_.fileSystem;
    return info;
}

DosError FatDrive::FreeClusters(uint32_t& freeClusters) {
    Sync();
    freeClusters = fat_.FreeCount();
    return DosError::None;
}

DosError FatDrive::List(std::string_view path, std::vector<DirEntry>& entries) {
    Sync();
    // Cleared ahead of the lookup, so a path that cannot be found returns an empty list.
    entries.clear();
    uint32_t cluster;
    if (DosError e = FindDirectory(path, cluster); Failed(e))
        return e;
    Directory* dir = LoadDirectory(cluster);
    if (dir == nullptr)
        return DosError::ReadFault;
    for (size_t at = 0; at + kEntrySize <= dir->bytes.size(); at += kEntrySize) {
        const uint8_t* e = &dir->bytes[at];
        if (e[0] == 0)
            break;
        // Volume labels pass this test, since just the exact long-name value is skipped.
        if (e[0] == kDeleted || e[dirent::kAttributes] == kLongName)
            continue;
        entries.push_back(ToDirEntry(e));
    }
    return DosError::None;
}

DosError FatDrive::Stat(std::string_view path, DirEntry& entry) {
    Sync();
    Located t;
    if (DosError e = Locate(path, t); Failed(e))
        return e;
    // The root has no entry of its own on the disk, so one is made up.
    if (t.root) {
        entry = DirEntry{};
        entry.attributes = kDirectory;
        return DosError::None;
    }
    if (!t.at)
        return DosError::FileNotFound;
    const uint8_t* e = EntryAt(t.Entry());
    // Matches FindDirectory, which refuses to enter such a directory.
    if (LoopsBack(e, t.lineage))
        return DosError::PathNotFound;
    entry = ToDirEntry(e);
    return DosError::None;
}

DosError FatDrive::OpenFile(std::string_view path, bool write, std::unique_ptr<DriveFile>& file) {
    Sync();
    Located t;
    if (DosError e = Locate(path, t); Failed(e))
        return e;
    if (t.root)
        return DosError::AccessDenied;
    if (!t.at)
        return DosError::FileNotFound;
    // Volume labels do not get this far: Find skips them when looking up a name.
    const uint8_t* e = EntryAt(t.Entry());
    if (e[dirent::kAttributes] & kDirectory)
        return DosError::AccessDenied;
    if (write && (e[dirent::kAttributes] & kReadOnly))
        return DosError::AccessDenied;
    file = std::make_unique<FatFile>(*this, NodeFor(t.Entry(), true), write);
    return DosError::None;
}

// Three ways lead to a handle: a new volume label, an existing file cut to nothing, or a new entry
// in a free slot. A new file gets no cluster yet; the first WriteAt with data allocates it.
DosError FatDrive::CreateFile(std::string_view path, uint8_t attributes,
                              std::unique_ptr<DriveFile>& file) {
    if (DosError e = BeginChange(); Failed(e))
        return e;
    Located t;
    if (DosError e = Locate(path, t); Failed(e))
        return e == DosError::FileNotFound ? DosError::PathNotFound : e;
    if (t.root || (attributes & kDirectory))
        return DosError::AccessDenied;
    const Name& name = t.name;
    const uint32_t parent = t.parent;
    DosStamp now = Now();
    if (attributes & kVolumeLabel) {
        // A new volume label: one per disk, in the root, no data.
        if (Find(0, name, true))
            return DosError::AccessDenied;
        auto at = FreeSlot(0);
        if (!at)
            return DosError::AccessDenied;
        FillEntry(EntryAt({0, *at}), name, kVolumeLabel, now, 0, 0);
        if (!WriteEntry({0, *at}))
            return DosError::WriteFault;
        // The extended boot sector keeps a copy of the label; both say the same.
        std::vector<uint8_t> boot(kSectorSize);
        if (volume_.Read(0, 1, boot) && boot[bpb::kExtendedSignature] == bpb::kExtended) {
            std::copy(name.begin(), name.end(), boot.begin() + bpb::kLabel);
            if (!volume_.Write(0, boot))
                return DosError::WriteFault;
            layout_.bpbLabel.assign(name.begin(), name.end());
            // This write bypasses WriteEntry and Commit, so the Generation is noted here.
            seenGeneration_ = volume_.image->Generation();
        }
        file = std::make_unique<FatFile>(*this, NodeFor({0, *at}, true), true);
        return DosError::None;
    }
    // Other bits of the request are dropped, and archive is set whether asked for or not.
    uint8_t attr = static_cast<uint8_t>((attributes & (kReadOnly | kHidden | kSystem)) | kArchive);
    if (t.at) {
        Slot slot = t.Entry();
        uint8_t* e = EntryAt(slot);
        if (e[dirent::kAttributes] & (kDirectory | kReadOnly))
            return DosError::AccessDenied;
        // Taken before FillEntry wipes the field. The entry is written with cluster 0 before the
        // chain is freed, so an interruption loses clusters rather than leaving an entry on free
        // ones.
        uint32_t cluster = EntryCluster(e);
        FillEntry(e, name, attr, now, 0, 0);
        if (!WriteEntry(slot))
            return DosError::WriteFault;
        fat_.Free(cluster);
        if (!Commit())
            return DosError::WriteFault;
        // Other open handles share this node and see the file at length 0 from now on. An empty
        // chain is the right one for first cluster 0, hence chainValid is true.
        auto node = NodeFor(slot, true);
        node->firstCluster = 0;
        node->size = 0;
        node->chain.clear();
        node->chainValid = true;
        node->stampSet = false;
        file = std::make_unique<FatFile>(*this, node, true);
        return DosError::None;
    }
    auto at = FreeSlot(parent);
    // A full root directory and a disk with no cluster left to grow a subdirectory both end here.
    if (!at)
        return DosError::AccessDenied;
    FillEntry(EntryAt({parent, *at}), name, attr, now, 0, 0);
    if (!WriteEntry({parent, *at}))
        return DosError::WriteFault;
    file = std::make_unique<FatFile>(*this, NodeFor({parent, *at}, true), true);
    return DosError::None;
}

DosError FatDrive::DeleteFile(std::string_view path) {
    if (DosError e = BeginChange(); Failed(e))
        return e;
    Located t;
    if (DosError e = Locate(path, t); Failed(e))
        return e;
    if (t.root || !t.at)
        return DosError::FileNotFound;
    Slot slot = t.Entry();
    const uint8_t* e = EntryAt(slot);
    if (e[dirent::kAttributes] & kDirectory)
        return DosError::FileNotFound;  // DOS's delete does not see directories
    if (e[dirent::kAttributes] & kReadOnly)
        return DosError::AccessDenied;
    uint32_t cluster = EntryCluster(e);
    MarkDeleted(slot);
    fat_.Free(cluster);
    if (!Commit())
        return DosError::WriteFault;
    // Handles still open learn of it through the node and are refused from then on. The map entry
    // has to go, because the next file created may get this slot and would otherwise share the
    // deleted node.
    if (auto node = NodeFor(slot, false)) {
        node->deleted = true;
        nodes_.erase(slot);
    }
    return DosError::None;
}

DosError FatDrive::Rename(std::string_view from, std::string_view to) {
    if (DosError e = BeginChange(); Failed(e))
        return e;
    Located old, fresh;
    if (DosError e = Locate(from, old); Failed(e))
        return e;
    if (old.root)
        return DosError::AccessDenied;
    if (!old.at)
        return DosError::FileNotFound;
    if (DosError e = Locate(to, fresh); Failed(e))
        return e == DosError::FileNotFound ? DosError::AccessDenied : e;
    // An existing target is refused, even if it is the source itself under the same name.
    if (fresh.root || fresh.at)
        return DosError::AccessDenied;
    const uint32_t fromDir = old.parent, toDir = fresh.parent;
    const Name& toName = fresh.name;
    Slot source = old.Entry();
    bool directory = EntryAt(source)[dirent::kAttributes] & kDirectory;
    if (toDir == fromDir) {
        // Within one directory the entry keeps its slot, so cluster, size, stamp and open handles
        // are untouched. The long name is dropped because it would no longer match the new short
        // name.
        DropLongName(source);
        std::memcpy(EntryAt(source) + dirent::kName, toName.data(), kNameSize);
        return WriteEntry(source) ? DosError::None : DosError::WriteFault;
    }
    if (directory)
        return DosError::AccessDenied;  // DOS renames directories but never moves them
    // Done before the pointers below are taken, since growing the directory can move its bytes.
    auto toAt = FreeSlot(toDir);
    if (!toAt)
        return DosError::AccessDenied;
    Slot target{toDir, *toAt};
    uint8_t* e = EntryAt(target);
    std::memcpy(e, EntryAt(source), kEntrySize);
    std::memcpy(e + dirent::kName, toName.data(), kNameSize);
    // The copy is on the image before the source is marked deleted: an interruption leaves two
    // entries for the data, not none.
    if (!WriteEntry(target))
        return DosError::WriteFault;
    MarkDeleted(source);
    // An open file follows its entry: without the new key and slot its next write would update the
    // deleted source entry.
    if (auto node = NodeFor(source, false)) {
        nodes_.erase(source);
        node->slot = target;
        nodes_[target] = node;
    }
    return DosError::None;
}

DosError FatDrive::SetAttributes(std::string_view path, uint8_t attributes) {
    if (DosError e = BeginChange(); Failed(e))
        return e;
    // These two bits say what an entry is and cannot be set here; a directory bit already present
    // is kept below.
    if (attributes & (kDirectory | kVolumeLabel))
        return DosError::AccessDenied;
    Located t;
    if (DosError e = Locate(path, t); Failed(e))
        return e;
    if (t.root)
        return DosError::AccessDenied;
    if (!t.at)
        return DosError::FileNotFound;
    uint8_t* e = EntryAt(t.Entry());
    e[dirent::kAttributes] =
        static_cast<uint8_t>((e[dirent::kAttributes] & kDirectory) |
                             (attributes & (kReadOnly | kHidden | kSystem | kArchive)));
    return WriteEntry(t.Entry()) ? DosError::None : DosError::WriteFault;
}

DosError FatDrive::MakeDirectory(std::string_view path) {
    if (DosError e = BeginChange(); Failed(e))
        return e;
    Located t;
    if (DosError e = Locate(path, t); Failed(e))
        return e == DosError::FileNotFound ? DosError::PathNotFound : e;
    if (t.root || t.at)
        return DosError::AccessDenied;
    const uint32_t parent = t.parent;
    const Name& name = t.name;
    // The 0 says that no cluster precedes this one; it begins a chain of its own.
    std::vector<uint32_t> taken = fat_.Allocate(0, 1);
    if (taken.empty())
        return DosError::AccessDenied;
    uint32_t cluster = taken[0];
    DosStamp now = Now();
    std::vector<uint8_t> first(layout_.ClusterBytes(), 0);
    Name dot, dotdot;
    dot.fill(' ');
    dotdot.fill(' ');
    dot[0] = dotdot[0] = dotdot[1] = '.';
    FillEntry(first.data(), dot, kDirectory, now, cluster, 0);
    // parent is 0 when the new directory lies in the root, which is what ".." has to hold there.
    FillEntry(first.data() + kEntrySize, dotdot, kDirectory, now, parent, 0);
    // The contents are written before the FAT copies or an entry name the cluster, so an
    // interrupted call leaves no directory full of old data.
    if (!volume_.Write(layout_.ClusterSector(cluster), first)) {
        fat_.Free(cluster);
        Commit();
        return DosError::WriteFault;
    }
    // If the parent has to grow, FreeSlot commits this allocation together with its own.
    auto at = FreeSlot(parent);
    if (!at) {
        fat_.Free(cluster);
        Commit();
        return DosError::AccessDenied;
    }
    if (!Commit())
        return DosError::WriteFault;
    // The entry comes last: once it is visible, the cluster behind it is filled and allocated.
    FillEntry(EntryAt({parent, *at}), name, kDirectory, now, cluster, 0);
    return WriteEntry({parent, *at}) ? DosError::None : DosError::WriteFault;
}

DosError FatDrive::RemoveDirectory(std::string_view path) {
    if (DosError e = BeginChange(); Failed(e))
        return e;
    Located t;
    if (DosError e = Locate(path, t); Failed(e))
        return DosError::PathNotFound;
    if (t.root)
        return DosError::AccessDenied;
    if (!t.at)
        return DosError::PathNotFound;
    Slot slot = t.Entry();
    const uint8_t* e = EntryAt(slot);
    // Removing an entry that loops back would free an ancestor's clusters.
    if (!(e[dirent::kAttributes] & kDirectory) || LoopsBack(e, t.lineage))
        return DosError::PathNotFound;
    uint32_t cluster = EntryCluster(e);
    // Cluster 0 was caught above through the lineage; this is for other numbers that name no
    // cluster. Freeing is skipped and just the entry goes.
    if (!fat_.IsCluster(cluster)) {  // a damaged entry with no clusters of its own
        MarkDeleted(slot);
        return Commit() ? DosError::None : DosError::WriteFault;
    }
    Directory* dir = LoadDirectory(cluster);
    if (dir == nullptr)
        return DosError::ReadFault;
    // The dot test is for "." and ".."; ToFatName lets no other name start with a dot. Leftover
    // long-name parts and deleted entries do not keep a directory from being removed.
    for (size_t i = 0; i + kEntrySize <= dir->bytes.size(); i += kEntrySize) {
        const uint8_t* entry = &dir->bytes[i];
        if (entry[0] == 0)
            break;
        if (entry[0] == kDeleted || entry[dirent::kAttributes] == kLongName || entry[0] == '.')
            continue;
        return DosError::AccessDenied;
    }
    MarkDeleted(slot);
    fat_.Free(cluster);
    // The cache is keyed by first cluster. A later directory given the same cluster would
    // otherwise be served these old bytes.
    if (auto cached = directories_.find(cluster); cached != directories_.end()) {
        cachedBytes_ -= cached->second->bytes.size();
        directories_.erase(cached);
    }
    return Commit() ? DosError::None : DosError::WriteFault;
}

// --- open files ---

std::vector<uint32_t>& FatFile::Chain() {
    if (!node_->chainValid) {
        node_->chain =
            node_->firstCluster ? drive_.fat_.Chain(node_->firstCluster) : std::vector<uint32_t>{};
        drive_.fat_.CloseChain(node_->chain);
        node_->chainValid = true;
    }
    return node_->chain;
}

DosError FatFile::CanWrite() const {
    // The disk's state is reported before the handle's: a read-only drive gives WriteProtect even
    // to a handle opened for reading.
    if (drive_.options_.readOnly)
        return DosError::WriteProtect;
    if (!write_ || node_->deleted || node_->label)
        return DosError::AccessDenied;
    return DosError::None;
}

// Reads (read non-empty) or writes (write non-empty) file bytes from offset,
// one run of consecutive clusters per image access.
bool FatFile::CopyBytes(uint32_t offset, std::span<uint8_t> read, std::span<const uint8_t> write) {
    // Take 2048-byte clusters, chain 5, 6, 7, 20, offset 3000 and 5000 bytes. Index 1 starts a run
    // of two (6 and 7) ending at file byte 6144, so 3144 bytes go first, from byte 952 of cluster
    // 6; the remaining 1856 belong to cluster 20.
    const std::vector<uint32_t>& chain = Chain();
    const uint32_t cb = drive_.layout_.ClusterBytes();
    size_t total = read.empty() ? write.size() : read.size();
    size_t done = 0;
    while (done < total) {
        uint32_t pos = offset + static_cast<uint32_t>(done);
        size_t index = pos / cb;
        // The chain is shorter than the offset requires, as on a damaged volume. What earlier
        // rounds copied stays copied.
        if (index >= chain.size())
            return false;
        size_t run = 1;
        while (index + run < chain.size() && chain[index + run] == chain[index] + run)
            ++run;
        // 64 bits, since the end of the last cluster of a file near 4 GB can exceed 32.
        uint64_t runEnd = uint64_t(index + run) * cb;
        size_t n = static_cast<size_t>(std::min<uint64_t>(total - done, runEnd - pos));
        uint64_t at = uint64_t{drive_.layout_.ClusterSector(chain[index])} * kSectorSize + pos % cb;
        bool ok = read.empty() ? drive_.volume_.WriteBytes(at, write.subspan(done, n))
                               : drive_.volume_.ReadBytes(at, read.subspan(done, n));
        if (!ok)
            return false;
        done += n;
    }
    return true;
}

DosError FatFile::ReadAt(uint32_t offset, std::span<uint8_t> buffer, uint32_t& count) {
    drive_.Sync();
    count = 0;
    if (node_->deleted)
        return DosError::AccessDenied;
    // Reading at or past the end is no error: it returns success with count 0. The test also keeps
    // the subtraction below from wrapping.
    if (offset >= node_->size || buffer.empty())
        return DosError::None;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), node_->size - offset));
    if (!CopyBytes(offset, buffer.first(n), {}))
        return DosError::ReadFault;
    count = n;
    return DosError::None;
}

// Covers the file bytes from "from" up to but not including "to". The clusters must have been
// reserved, since CopyBytes does not allocate.
bool FatFile::ZeroFill(uint32_t from, uint32_t to) {
    static const std::vector<uint8_t> zeros(64 * 1024, 0);
    while (from < to) {
        uint32_t n = std::min<uint32_t>(to - from, static_cast<uint32_t>(zeros.size()));
        if (!CopyBytes(from, {}, std::span(zeros).first(n)))
            return false;
        from += n;
    }
    return true;
}

bool FatFile::Reserve(uint32_t length) {
    std::vector<uint32_t>& chain = Chain();
    const uint32_t cb = drive_.layout_.ClusterBytes();
    // Rounded up in 64 bits, because a length near 4 GB would overflow 32. 5000 bytes in 2048-byte
    // clusters need 3, so a chain of 1 asks for 2 more.
    size_t need = (uint64_t{length} + cb - 1) / cb;
    if (need <= chain.size())
        return true;
    std::vector<uint32_t> taken = drive_.fat_.Allocate(chain.empty() ? 0 : chain.back(),
                                                       static_cast<uint32_t>(need - chain.size()));
    // An empty file gets its first cluster in the node; the directory entry learns of it in
    // UpdateEntry.
    if (chain.empty() && !taken.empty())
        node_->firstCluster = taken[0];
    chain.insert(chain.end(), taken.begin(), taken.end());
    return chain.size() >= need;
}

void FatFile::Trim(uint32_t length) {
    std::vector<uint32_t>& chain = Chain();
    const uint32_t cb = drive_.layout_.ClusterBytes();
    // With 2048-byte clusters, length 0 keeps none, 1 to 2048 keep one, 2049 keeps two.
    size_t keep = (uint64_t{length} + cb - 1) / cb;
    if (keep >= chain.size())
        return;
    // The tail is freed and the last kept cluster becomes the end; otherwise the chain would run
    // on into free clusters.
    drive_.fat_.Free(chain[keep]);
    if (keep == 0)
        node_->firstCluster = 0;
    else
        drive_.fat_.Set(chain[keep - 1], FatTable::kEndOfChain);
    chain.resize(keep);
}

// Writes the node's size and first cluster (and, after data was written, the
// time of the write and the archive bit) to its directory entry.
bool FatFile::UpdateEntry(bool written) {
    // The FAT goes out first, so that the entry does not name clusters the image still shows as
    // free.
    if (!drive_.Commit())
        return false;
    uint8_t* e = drive_.EntryAt(node_->slot);
    le::Put16(e + 26, static_cast<uint16_t>(node_->firstCluster));
    le::Put32(e + 28, node_->size);
    if (written) {
        e[dirent::kAttributes] |= kArchive;
        // A stamp given by SetStamp outlasts later writes while the node lives; the archive bit is
        // set either way.
        if (!node_->stampSet) {
            DosStamp now = drive_.Now();
            le::Put16(e + 22, now.time);
            le::Put16(e + 24, now.date);
        }
    }
    return drive_.WriteEntry(node_->slot);
}

// A full disk has no error code here: the call returns None with count below the requested size. A
// failed copy gives WriteFault and leaves count at 0.
DosError FatFile::WriteAt(uint32_t offset, std::span<const uint8_t> data, uint32_t& count) {
    drive_.Sync();
    count = 0;
    if (DosError e = CanWrite(); Failed(e))
        return e;
    if (data.empty())
        return DosError::None;
    // Caps the end at 4294967295, the largest size the 32-bit field can hold, so end cannot wrap.
    uint32_t room = UINT32_MAX - offset;
    if (data.size() > room)
        data = data.first(room);
    uint32_t oldSize = node_->size;
    uint32_t end = offset + static_cast<uint32_t>(data.size());
    Reserve(end);  // on a full disk, as much as fits is written
    // With 8192 bytes of clusters, offset 7000 and 3000 bytes of data, end is 10000 and 1192 bytes
    // are written. An offset at or past the capacity writes nothing.
    uint64_t capacity = uint64_t{Chain().size()} * drive_.layout_.ClusterBytes();
    uint32_t written =
        capacity > offset ? static_cast<uint32_t>(std::min<uint64_t>(end, capacity) - offset) : 0;
    bool ok = true;
    if (written > 0) {
        // The gap reads as zeros, also where a shorter file once had data.
        if (offset > oldSize)
            ok = ZeroFill(oldSize, offset);
        ok = ok && CopyBytes(offset, {}, data.first(written));
        // The size grows once the data is in place; a write inside the file leaves it alone.
        if (ok)
            node_->size = std::max(oldSize, offset + written);
    }
    // Returns clusters reserved in vain, for example when the disk filled up before the offset was
    // reached.
    Trim(node_->size);
    if (!UpdateEntry(written > 0) || !ok)
        return DosError::WriteFault;
    count = written;
    return DosError::None;
}

DosError FatFile::SetLength(uint32_t length) {
    drive_.Sync();
    if (DosError e = CanWrite(); Failed(e))
        return e;
    uint32_t oldSize = node_->size;
    if (length > oldSize) {
        // All or nothing, unlike WriteAt: with too few clusters the reserved ones are given back
        // and the old length stays.
        if (!Reserve(length)) {
            Trim(oldSize);
            drive_.Commit();
            return DosError::DiskFull;
        }
        // New bytes are zeroed, or earlier contents of the clusters would become readable as file
        // data.
        if (!ZeroFill(oldSize, length))
            return DosError::WriteFault;
    }
    node_->size = length;
    Trim(length);
    // Setting the same length leaves stamp and archive bit as they were.
    return UpdateEntry(length != oldSize) ? DosError::None : DosError::WriteFault;
}

DosError FatFile::GetStamp(DosStamp& stamp) {
    drive_.Sync();
    const uint8_t* e = drive_.EntryAt(node_->slot);
    // The slot may belong to another file by now, so its stamp must not be returned.
    if (node_->deleted)
        return DosError::AccessDenied;
    stamp.time = le::Get16(e + dirent::kTime);
    stamp.date = le::Get16(e + dirent::kDate);
    return DosError::None;
}

DosError FatFile::SetStamp(DosStamp stamp) {
    drive_.Sync();
    // write_ is not asked: the stamp can also be set through a handle opened for reading.
    if (drive_.options_.readOnly)
        return DosError::WriteProtect;
    uint8_t* e = drive_.EntryAt(node_->slot);
    if (node_->deleted)
        return DosError::AccessDenied;
    le::Put16(e + 22, stamp.time);
    le::Put16(e + 24, stamp.date);
    // Kept in the node, so writes through other handles on the file respect it too.
    node_->stampSet = true;
    return drive_.WriteEntry(node_->slot) ? DosError::None : DosError::WriteFault;
}

}  // namespace platform
