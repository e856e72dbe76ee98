// The file allocation table of a FAT12/FAT16 volume, held in memory. Changes are
// collected per sector and Flush writes each changed sector to every FAT copy,
// so the copies stay equal and the image holds the table after each DOS call.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "platform/drives/disk_image.h"
#include "platform/drives/fat_boot_sector.h"

namespace platform {

class FatTable {
  public:
    static constexpr uint32_t kEndOfChain = 0xFFFF;

    // Reads the first FAT copy; false when it cannot be read.
    bool Load(const Volume& volume, const FatLayout& layout);

    // Next cluster of a chain: 0 free, kEndOfChain at the end (or on a bad link).
    uint32_t Next(uint32_t cluster) const;
    void Set(uint32_t cluster, uint32_t value);  // value kEndOfChain marks the end
    bool IsCluster(uint32_t cluster) const { return cluster >= 2 && cluster < last_; }

    // The clusters of the chain that starts at first, in order; a chain that loops
    // back ends before its first repeated cluster.
    std::vector<uint32_t> Chain(uint32_t first) const;
    // A chain whose last cluster a damaged FAT marks free: that cluster is held,
    // never handed out again, while the FAT stays as the image has it (a read
    // changes nothing); a change of the chain later writes its end properly.
    void CloseChain(const std::vector<uint32_t>& chain);
    // Takes up to count free clusters, links them after tail (0: a new chain) and
    // ends the chain; returns the clusters taken (fewer when the disk is full).
    std::vector<uint32_t> Allocate(uint32_t tail, uint32_t count);
    // Frees the chain from first on.
    void Free(uint32_t first);

    uint32_t FreeCount() const { return freeCount_; }
    // For the drive's invariant check: the first copy as held, whether every
    // change has been written, and the sectors (within a copy) ever written.
    std::span<const uint8_t> Bytes() const { return bytes_; }
    bool AllWritten() const { return dirty_.empty(); }
    const std::set<uint32_t>& WrittenSectors() const { return written_; }
    uint32_t Raw(uint32_t cluster) const;
    // Writes every changed sector to every copy; false on a write failure.
    bool Flush(const Volume& volume);

  private:
    void Store(uint32_t cluster, uint32_t raw);

    FatLayout layout_;
    std::vector<uint8_t> bytes_;  // the first copy, sectorsPerFat * 512 bytes
    uint32_t last_ = 2;           // one past the highest cluster number
    uint32_t freeCount_ = 0;
    uint32_t searchFrom_ = 2;     // where the next allocation starts looking
    std::set<uint32_t> dirty_;    // changed sectors, counted within a copy
    std::set<uint32_t> written_;  // sectors flushed since the table was loaded
    std::set<uint32_t> held_;     // marked free, but the end of a chain in use
};

}  // namespace platform
