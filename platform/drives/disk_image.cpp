// Disk image files: sector I/O with pread/pwrite (no buffering of our own, so a
// completed write is in the file), CHS geometry and the MBR partition table.
#include "platform/drives/disk_image.h"
#include "platform/little_endian.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>

namespace platform {

namespace {

// Gives sector and byte access to a disk image file, and works out the cylinder, head and sector
// layout of floppies and hard disks. Reads check the range and go straight to the file. A write
// first compares the file's size and modification time with seen_, and afterwards Stamp records
// the new state, so that the machine's own write does not pass for someone else's. Refresh accepts
// an outside change; a write that meets one not yet accepted ends writing to the image for good.
// Volume shifts its own sector numbers and offsets to its place in the image.
bool FullRead(int fd, uint8_t* out, size_t size, off_t at) {
    while (size > 0) {
        ssize_t got = ::pread(fd, out, size, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        size -= static_cast<size_t>(got);
        at += got;
    }
    return true;
}

// A short write continues where it stopped. A result of 0 counts as failure, as retrying it could
// loop for ever; bytes already put stay in the file.
bool FullWrite(int fd, const uint8_t* data, size_t size, off_t at) {
    while (size > 0) {
        ssize_t put = ::pwrite(fd, data, size, at);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= static_cast<size_t>(put);
        at += put;
    }
    return true;
}

}  // namespace

// Device and inode number identify the file itself, so two paths that lead to it, by a link for
// example, give equal identities.
std::optional<FileIdentity> IdentifyFile(const std::filesystem::path& path, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return std::nullopt;
    }
    return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

std::unique_ptr<DiskImage> DiskImage::Open(const std::filesystem::path& path, bool writable,
                                           std::string& error) {
    // Non-blocking, so that a FIFO named as an image is refused below instead of
    // waiting for a writer; it changes nothing for a plain file.
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | kFlags);
    if (fd < 0 && writable && (errno == EACCES || errno == EROFS)) {
        // A host file without write permission behaves as a write-protected disk.
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
    }
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = S_ISDIR(info.st_mode) ? "a folder, not a file"
                                      : "a device or special file, not a plain file";
        return nullptr;
    }
    // Read-only follows the file's permission bits, not the access check: root
    // may open any file for writing, but an image nobody may write stays unwritten.
    if (writable && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        writable = false;
    // LOCK_NB refuses at once instead of waiting for the other holder. The lock belongs to this
    // descriptor, so a second writable open of the same file is refused even within this process.
    // An image opened read-only takes no lock.
    if (writable && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        error = "in use by another program (the file is locked)";
        return nullptr;
    }
    // Sector numbers are 32 bits wide. The division drops a tail shorter than a sector, which then
    // cannot be reached.
    if (info.st_size / kSectorSize > UINT32_MAX) {
        ::close(fd);
        error = "image larger than 2 TiB";
        return nullptr;
    }
    std::unique_ptr<DiskImage> image(new DiskImage);
    image->path_ = path;
    image->identity_ = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    // From here on the image owns the descriptor, and its destructor closes it.
    image->fd_ = fd;
    image->writable_ = writable;
    image->sectorCount_ = static_cast<uint32_t>(info.st_size / kSectorSize);
    // The starting point against which Refresh and WriteAllowed detect outside changes.
    image->seen_ = image->Look().value_or(Seen{});
    return image;
}

// Asks the descriptor, not the path, so it describes the open file even after that has been
// renamed or replaced. Nanoseconds are kept to tell apart changes within one second.
std::optional<DiskImage::Seen> DiskImage::Look() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return std::nullopt;
    return Seen{static_cast<int64_t>(info.st_size), static_cast<int64_t>(info.st_mtim.tv_sec),
                static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

// Must follow each write: it sets the modification time to now, leaves the access time alone
// (UTIME_OMIT), and stores the result in seen_. Without that the next write would take this one
// for an outside change.
void DiskImage::Stamp() {
    struct timespec times[2] = {{0, UTIME_OMIT}, {}};
    // Not allowed on a file of someone else's that we may write: the check then
    // rests on the host's clock alone.
    if (::clock_gettime(CLOCK_REALTIME, &times[1]) == 0)
        static_cast<void>(::futimens(fd_, times));
    if (auto now = Look())
        seen_ = *now;
}

// Returns true when it has accepted an outside change. After a conflict it returns false, so the
// image cannot slip back into use for writing.
bool DiskImage::Refresh() {
    auto now = Look();
    if (conflict_ || !now || *now == seen_)
        return false;
    seen_ = *now;
    // The file may have grown or shrunk, so the range checks need the new count. A size beyond
    // 32-bit sector numbers is capped here, where Open refuses it.
    sectorCount_ =
        static_cast<uint32_t>(std::min<int64_t>(now->size / kSectorSize, int64_t{UINT32_MAX}));
    ++outsideChanges_;
    // Moves with the machine's own writes as well, while outsideChanges_ counts only changes found
    // here.
    ++generation_;
    return true;
}

void DiskImage::Conflict(const std::string& why) {
    conflict_ = true;
    // conflict_ is set before the throw, so later writes are refused quietly. While another
    // exception is unwinding nothing is thrown, since one escaping a destructor then would end the
    // process.
    if (std::uncaught_exceptions() == 0)
        throw MachineError(path_.string() + ": " + why);
}

bool DiskImage::WriteAllowed() {
    if (!writable_ || conflict_)
        return false;
    auto now = Look();
    // A file that can no longer be examined is treated like a changed one.
    if (!now || *now != seen_) {
        Conflict(
            "changed by another program while this machine was using it; nothing more is "
            "written to it, so that the other program's changes are kept");
        return false;
    }
    return true;
}

// Closing the descriptor also gives up the lock taken in Open.
DiskImage::~DiskImage() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool DiskImage::Read(uint32_t lba, uint32_t count, std::span<uint8_t> out) const {
    // Added in 64 bits: in 32, sector 0xFFFFFFFF plus 1 would wrap to 0 and pass. The buffer may
    // be larger than needed; only count sectors are filled.
    if (uint64_t{lba} + count > sectorCount_ || out.size() < uint64_t{count} * kSectorSize)
        return false;
    return FullRead(fd_, out.data(), size_t{count} * kSectorSize, off_t(lba) * kSectorSize);
}

bool DiskImage::Write(uint32_t lba, std::span<const uint8_t> data) {
    // WriteAllowed comes last because it can throw and bar further writes; a request of the wrong
    // size or range must not get that far.
    if (data.size() % kSectorSize != 0 ||
        uint64_t{lba} + data.size() / kSectorSize > sectorCount_ || !WriteAllowed())
        return false;
    // Counted before writing, and stamped below whatever the result, because a failed write may
    // still have altered part of the file.
    ++generation_;
    bool ok = FullWrite(fd_, data.data(), data.size(), off_t(lba) * kSectorSize);
    Stamp();
    return ok;
}

bool DiskImage::ReadBytes(uint64_t offset, std::span<uint8_t> out) const {
    // The limit is the whole sectors, not the file size, so a partial sector at the end stays out
    // of reach here as well.
    if (offset + out.size() > uint64_t{sectorCount_} * kSectorSize)
        return false;
    return FullRead(fd_, out.data(), out.size(), off_t(offset));
}

bool DiskImage::WriteBytes(uint64_t offset, std::span<const uint8_t> data) {
    if (offset + data.size() > uint64_t{sectorCount_} * kSectorSize || !WriteAllowed())
        return false;
    ++generation_;
    bool ok = FullWrite(fd_, data.data(), data.size(), off_t(offset));
    Stamp();
    return ok;
}

// Sectors count from 1, heads and cylinders from 0. With 2 heads and 18 sectors, cylinder 1, head
// 1, sector 5 gives (1 * 2 + 1) * 18 + 5 - 1 = 58.
std::optional<uint32_t> DiskImage::ChsToLba(uint16_t cylinder, uint8_t head, uint8_t sector) const {
    const DiskGeometry& g = geometry_;
    if (sector == 0 || sector > g.sectors || head >= g.heads || cylinder >= g.cylinders)
        return std::nullopt;
    uint32_t lba = (uint32_t{cylinder} * g.heads + head) * g.sectors + sector - 1u;
    // The cylinder count may have been rounded up, so an address within the geometry can still lie
    // past the end of the image.
    if (lba >= sectorCount_)
        return std::nullopt;
    return lba;
}

std::optional<std::array<Partition, 4>> ReadPartitionTable(std::span<const uint8_t> mbr) {
    if (mbr.size() < kSectorSize || mbr[510] != 0x55 || mbr[511] != 0xAA)
        return std::nullopt;
    std::array<Partition, 4> table{};
    for (size_t i = 0; i < 4; ++i) {
        // Four 16-byte entries from offset 446 end at 510, just where the signature begins.
        std::span<const uint8_t> e = mbr.subspan(446 + 16 * i, 16);
        Partition& p = table[i];
        p.status = e[0];
        p.startHead = e[1];
        p.startSector = e[2] & 0x3F;
        // The top two bits of the sector byte are bits 8 and 9 of the cylinder: bytes 0xC1 and
        // 0xFF give sector 1, cylinder 1023.
        p.startCylinder = static_cast<uint16_t>(e[3] | (e[2] & 0xC0) << 2);
        p.type = e[4];
        p.endHead = e[5];
        p.endSector = e[6] & 0x3F;
        p.endCylinder = static_cast<uint16_t>(e[7] | (e[6] & 0xC0) << 2);
        p.firstSector = le::Get32(e, 8);
        p.sectorCount = le::Get32(e, 12);
    }
    return table;
}

std::optional<DiskGeometry> FloppyGeometry(uint64_t bytes) {
    struct Size {
        uint32_t kb;
        DiskGeometry geometry;
    };
    static constexpr Size kSizes[] = {
        {160, {40, 1, 8}}, {180, {40, 1, 9}},   {320, {40, 2, 8}},   {360, {40, 2, 9}},
        {720, {80, 2, 9}}, {1200, {80, 2, 15}}, {1440, {80, 2, 18}}, {2880, {80, 2, 36}},
    };
    // Only an exact size matches: 368,640 bytes is 360 KB, so 40 cylinders, 2 heads, 9 sectors.
    // One byte more gives nullopt.
    for (const Size& size : kSizes)
        if (bytes == uint64_t{size.kb} * 1024)
            return size.geometry;
    return std::nullopt;
}

// Each usable partition start or end pairs a CHS address with a sector number, and the geometry
// sought turns every such address into its number. Start 0/1/1 at sector 63 fits 63 sectors per
// track but leaves the heads open; end 5/15/63 at sector 6047 then settles on 16, as (5 * 16 + 15)
// * 63 + 62 = 6047.
std::optional<DiskGeometry> GeometryFromPartitions(std::span<const Partition> partitions,
                                                   uint32_t totalSectors) {
    struct Point {
        uint16_t cylinder;
        uint8_t head, sector;
        uint32_t lba;
    };
    std::vector<Point> points;
    for (const Partition& p : partitions) {
        if (p.type == 0 || p.sectorCount == 0)
            continue;
        // Cylinder 1023 marks an address beyond CHS reach: it says nothing.
        if (p.startSector != 0 && p.startCylinder < 1023)
            points.push_back({p.startCylinder, p.startHead, p.startSector, p.firstSector});
        if (p.endSector != 0 && p.endCylinder < 1023)
            points.push_back(
                {p.endCylinder, p.endHead, p.endSector, p.firstSector + p.sectorCount - 1});
    }
    // With no points every geometry would agree, and the first one tried would be returned as if
    // found.
    if (points.empty())
        return std::nullopt;
    uint8_t minHeads = 1, minSectors = 1;
    for (const Point& pt : points) {
        minHeads = std::max<uint8_t>(minHeads, static_cast<uint8_t>(pt.head + 1));
        minSectors = std::max(minSectors, pt.sector);
    }
    // Runs from the largest values down, so where several geometries fit, the one with most
    // sectors, then most heads, wins. A lone start at 0/1/1, sector 63, yields 255 heads.
    for (unsigned sectors = 63; sectors >= minSectors; --sectors) {
        for (unsigned heads = 255; heads >= minHeads; --heads) {
            bool agrees = true;
            for (const Point& pt : points) {
                uint64_t lba = (uint64_t{pt.cylinder} * heads + pt.head) * sectors + pt.sector - 1;
                if (lba != pt.lba) {
                    agrees = false;
                    break;
                }
            }
            if (agrees) {
                // Rounded up so that a partial last cylinder counts: 20,000 sectors at 16 * 63 =
                // 1008 give 20. The cap of 1024 is what a 10-bit cylinder number can address.
                uint32_t cylinders = (totalSectors + heads * sectors - 1) / (heads * sectors);
                return DiskGeometry{static_cast<uint16_t>(std::min<uint32_t>(cylinders, 1024)),
                                    static_cast<uint8_t>(heads), static_cast<uint8_t>(sectors)};
            }
        }
    }
    return std::nullopt;
}

DiskGeometry HardDiskGeometry(const DiskImage& image) {
    std::vector<uint8_t> mbr(kSectorSize);
    if (image.Read(0, 1, mbr))
        if (auto table = ReadPartitionTable(mbr))
            if (auto geometry = GeometryFromPartitions(*table, image.SectorCount()))
                return *geometry;
    // Reached when sector 0 cannot be read, has no signature, or its entries settle nothing. 16
    // heads and 63 sectors are then assumed.
    uint32_t cylinders = (image.SectorCount() + 16 * 63 - 1) / (16 * 63);
    return DiskGeometry{static_cast<uint16_t>(std::min<uint32_t>(cylinders, 1024)), 16, 63};
}

// The check against the volume's own length keeps a request from running into whatever follows it
// in the image; the image then checks its own limit.
bool Volume::Read(uint32_t sector, uint32_t count, std::span<uint8_t> out) const {
    if (uint64_t{sector} + count > sectorCount)
        return false;
    return image->Read(firstSector + sector, count, out);
}

bool Volume::Write(uint32_t sector, std::span<const uint8_t> data) const {
    // The division ignores a partial sector, but the image refuses data that is not whole sectors.
    if (uint64_t{sector} + data.size() / kSectorSize > sectorCount)
        return false;
    return image->Write(firstSector + sector, data);
}

bool Volume::ReadBytes(uint64_t offset, std::span<uint8_t> out) const {
    if (offset + out.size() > uint64_t{sectorCount} * kSectorSize)
        return false;
    // The start is widened before multiplying, as a byte position beyond 4 GiB does not fit in 32
    // bits.
    return image->ReadBytes(uint64_t{firstSector} * kSectorSize + offset, out);
}

bool Volume::WriteBytes(uint64_t offset, std::span<const uint8_t> data) const {
    if (offset + data.size() > uint64_t{sectorCount} * kSectorSize)
        return false;
    return image->WriteBytes(uint64_t{firstSector} * kSectorSize + offset, data);
}

}  // namespace platform
