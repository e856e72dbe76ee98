// FAT12 entries are 12 bits packed in pairs across byte (and sector) boundaries;
// FAT16 entries are plain words. Values at or above the "bad"/"end" range end a
// chain, as do links that point outside the volume.
#include "platform/drives/fat_table.h"

#include <algorithm>

#include "platform/little_endian.h"

namespace platform {

bool FatTable::Load(const Volume& volume, const FatLayout& layout) {
    layout_ = layout;
    bytes_.assign(size_t{layout.sectorsPerFat} * kSectorSize, 0);
    if (!volume.Read(layout.reservedSectors, layout.sectorsPerFat, bytes_))
        return false;
    last_ = layout.clusterCount + 2;
    freeCount_ = 0;
    for (uint32_t c = 2; c < last_; ++c)
        if (Raw(c) == 0)
            ++freeCount_;
    searchFrom_ = 2;
    dirty_.clear();
    written_.clear();
    held_.clear();
    return true;
}

uint32_t FatTable::Raw(uint32_t cluster) const {
    if (layout_.fatBits == 16)
        return le::Get16(bytes_, 2 * cluster);
    size_t at = cluster + cluster / 2;
    uint32_t pair = le::Get16(bytes_, at);
    return cluster & 1 ? pair >> 4 : pair & 0xFFF;
}

void FatTable::Store(uint32_t cluster, uint32_t raw) {
    if (layout_.fatBits == 16) {
        le::Put16(bytes_, 2 * cluster, static_cast<uint16_t>(raw));
        dirty_.insert(2 * cluster / kSectorSize);
        return;
    }
    size_t at = cluster + cluster / 2;
    if (cluster & 1) {
        bytes_[at] = static_cast<uint8_t>((bytes_[at] & 0x0F) | (raw << 4 & 0xF0));
        bytes_[at + 1] = static_cast<uint8_t>(raw >> 4);
    } else {
        bytes_[at] = static_cast<uint8_t>(raw);
        bytes_[at + 1] = static_cast<uint8_t>((bytes_[at + 1] & 0xF0) | (raw >> 8 & 0x0F));
    }
    dirty_.insert(static_cast<uint32_t>(at / kSectorSize));
    dirty_.insert(static_cast<uint32_t>((at + 1) / kSectorSize));
}

uint32_t FatTable::Next(uint32_t cluster) const {
    if (!IsCluster(cluster))
        return kEndOfChain;
    uint32_t raw = Raw(cluster);
    if (raw == 0)
        return 0;
    return IsCluster(raw) ? raw : kEndOfChain;
}

void FatTable::Set(uint32_t cluster, uint32_t value) {
    if (!IsCluster(cluster))
        return;
    uint32_t raw = value == kEndOfChain ? (layout_.fatBits == 16 ? 0xFFFF : 0xFFF) : value;
    const bool held = held_.erase(cluster) > 0;  // counted as used already
    bool wasFree = Raw(cluster) == 0 && !held;
    Store(cluster, raw);
    if (wasFree && raw != 0)
        --freeCount_;
    else if (!wasFree && raw == 0) {
        ++freeCount_;
        searchFrom_ = std::min(searchFrom_, cluster);
    }
}

std::vector<uint32_t> FatTable::Chain(uint32_t first) const {
    // A damaged FAT can link a chain back into itself: the chain ends before the
    // first cluster seen twice, so no walk holds more clusters than the volume
    // has. Short chains (most files) are checked by looking back; longer ones
    // mark what they have seen.
    constexpr size_t kLookBack = 16;
    std::vector<uint32_t> chain;
    std::vector<bool> seen;
    for (uint32_t c = first; IsCluster(c); c = Next(c)) {
        if (chain.size() < kLookBack) {
            if (std::find(chain.begin(), chain.end(), c) != chain.end())
                break;
        } else {
            if (seen.empty()) {
                seen.assign(last_, false);
                for (uint32_t earlier : chain)
                    seen[earlier] = true;
            }
            if (seen[c])
                break;
            seen[c] = true;
        }
        chain.push_back(c);
    }
    return chain;
}

void FatTable::CloseChain(const std::vector<uint32_t>& chain) {
    if (!chain.empty() && Raw(chain.back()) == 0 && held_.insert(chain.back()).second)
        --freeCount_;
}

std::vector<uint32_t> FatTable::Allocate(uint32_t tail, uint32_t count) {
    std::vector<uint32_t> taken;
    uint32_t c = searchFrom_;
    while (taken.size() < count && freeCount_ > 0 && c < last_) {
        if (Raw(c) == 0 && !held_.count(c)) {
            Set(c, kEndOfChain);
            if (tail != 0)
                Set(tail, c);
            tail = c;
            taken.push_back(c);
        }
        ++c;
    }
    searchFrom_ = c;
    return taken;
}

void FatTable::Free(uint32_t first) {
    for (uint32_t c : Chain(first))
        Set(c, 0);
}

bool FatTable::Flush(const Volume& volume) {
    bool ok = true;
    for (uint32_t sector : dirty_) {
        std::span<const uint8_t> data(&bytes_[size_t{sector} * kSectorSize], kSectorSize);
        for (uint32_t copy = 0; copy < layout_.fatCount; ++copy)
            ok &=
                volume.Write(layout_.reservedSectors + copy * layout_.sectorsPerFat + sector, data);
        written_.insert(sector);
    }
    dirty_.clear();
    return ok;
}

}  // namespace platform
