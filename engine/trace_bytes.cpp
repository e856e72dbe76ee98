// Bounds-checked access to the bytes of a scan (see trace_bytes.h).
#include "engine/trace_bytes.h"

#include <algorithm>
#include <cstring>

#include "engine/pattern_tables.h"

namespace engine {

// Compares signature records with held bytes, reads the file at a position and copies names out of
// records. SignatureMatchesHere turns an offset from the current byte into an index into
// state.held and passes on only the part before HeldEnd, so the range check here also covers a
// partly filled buffer.
bool SignatureMatches(std::span<const uint8_t> bytes, int64_t at, const uint8_t* record) {
    if (record[sig::kFlags] & sig::kSwitchedOff)
        return false;
    const int length = record[sig::kLength];
    if (length < 1 || length > 15)
        return false;
    if (at < 0 || at + length > static_cast<int64_t>(bytes.size()))
        return false;
    const uint8_t* p = bytes.data() + at;
    // A stored 0x16 matches 0xE9 in the program; the bytes after it are stored plain, and at
    // length 1 memcmp compares none and returns 0.
    if (p[0] != static_cast<uint8_t>(~record[sig::kSignature]))
        return false;
    return std::memcmp(p + 1, record + sig::kSignature + 1, length - 1) == 0;
}

bool SignatureMatchesHere(const ScanState& state, int64_t offset, const uint8_t* record) {
    const int64_t at = static_cast<int64_t>(state.current) + offset;
    if (at < 0)
        return false;
    // HeldEnd can be negative after a backward hop; cast to size_t unclamped, it would become a
    // huge count.
    return SignatureMatches(
        state.held.first(static_cast<size_t>(std::max<int64_t>(HeldEnd(state), 0))), at, record);
}

uint16_t ReadAt(const ScanState& state, uint32_t filePosition, std::span<uint8_t> into) {
    // Positions that hops carried below 0 or far beyond any DOS file hold nothing.
    if (filePosition > 0x7FFFFFFF || into.empty())
        return 0;
    uint32_t reached = 0;
    if (platform::Failed(platform::dos::Seek(state.file, static_cast<int32_t>(filePosition),
                                             platform::dos::kSeekSet, reached)) ||
        reached != filePosition)
        return 0;
    uint16_t count = 0;
    if (platform::Failed(platform::dos::Read(state.file, into, count)))
        return 0;
    return count;
}

void CopyName(VirusName& name, const uint8_t* field) {
    size_t n = 0;
    while (n < 15 && field[n] != 0) {
        name[n] = static_cast<char>(field[n]);
        ++n;
    }
    // n is at most 15, so at least two zeros follow and no tail of a longer earlier name remains.
    std::fill(name.begin() + static_cast<ptrdiff_t>(n), name.end(), '\0');
}

}  // namespace engine
