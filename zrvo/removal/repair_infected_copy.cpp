// RepairInfectedCopy: the start block is read once, before anything changes,
// so that every position the repair derives describes the file as it was found;
// then the record of the file's kind rewrites the copy.
#include "zrvo/removal/repair_infected_copy.h"

#include <optional>

#include "engine/pattern_tables.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/little_endian.h"
#include "zrvo/removal/locators.h"
#include "zrvo/removal/removal_results.h"
#include "zrvo/removal/repair_file.h"

namespace zrvo::removal {

using namespace platform;

namespace {

// COM repair record (10 bytes).
struct ComRecord {
    uint8_t method = 0, locator = 0;
    uint16_t entryDistance = 0, savedCount = 0, savedOffset = 0;
};

// EXE repair record (12 bytes).
struct ExeRecord {
    uint16_t number = 0, method = 0, entryDistance = 0, count = 0, headerOffset = 0,
             savedOffset = 0;
};
constexpr uint16_t kFurtherStep = 0xFFFF;
constexpr uint16_t kCutFromImage = 16;

// The first record whose number matches, searching from the first record and
// stopping at a record numbered 0.
std::optional<size_t> FindRecord(const engine::PatternTable& table, uint16_t number) {
    for (size_t i = 0; i < table.count; ++i) {
        const uint16_t n = platform::le::Get16(table.Record(i));
        if (n == 0)
            break;
        if (n == number)
            return i;
    }
    return std::nullopt;
}

ComRecord ComAt(const engine::PatternTable& table, size_t i) {
    const uint8_t* r = table.Record(i);
    return {r[2], r[3], platform::le::Get16(r + 4), platform::le::Get16(r + 6),
            platform::le::Get16(r + 8)};
}

ExeRecord ExeAt(const engine::PatternTable& table, size_t i) {
    const uint8_t* r = table.Record(i);
    return {platform::le::Get16(r),     platform::le::Get16(r + 2), platform::le::Get16(r + 4),
            platform::le::Get16(r + 6), platform::le::Get16(r + 8), platform::le::Get16(r + 10)};
}

uint32_t W(StartBlock block, size_t at) {
    return static_cast<uint32_t>(block[at] | (block[at + 1] << 8));
}

int16_t RepairCom(RepairFile& file, StartBlock start, uint16_t number) {
    const engine::PatternTable& table = engine::Tables().slots[engine::kComRepair];
    const std::optional<size_t> at = FindRecord(table, number);
    if (!at)
        return kNoRepairRecord;
    const ComRecord r = ComAt(table, *at);

    auto locate = [&](int32_t& v) -> int16_t {
        // A locator number outside the table is a fault of the pattern data, not
        // of the file: the record is treated as missing.
        const Locator locator = FindLocator(r.locator);
        if (!locator)
            return kNoRepairRecord;
        const std::optional<int32_t> found = locator(start);
        if (!found)
            return kAlreadyDamaged;
        v = *found;
        return kRemoved;
    };

    switch (r.method) {
        case 0:
        case 1: {
            int32_t v = 0;
            if (r.method == 0) {
                if (start[0] != 0xE9 && start[0] != 0xE8)
                    return kNoJumpAtStart;
                v = static_cast<int32_t>(W(start, 1) + 3);
            } else if (int16_t rc = locate(v)) {
                return rc;
            }
            const uint32_t from = static_cast<uint32_t>(v) - r.entryDistance + r.savedOffset;
            if (int16_t rc = file.BlockCopy(0, from, r.savedCount))
                return rc;
            if (int32_t{r.entryDistance} > v)
                return kAlreadyDamaged;
            const int32_t t = v - r.entryDistance;  // the start of the virus body
            return file.Truncate(static_cast<uint32_t>(t < r.savedCount ? t + r.savedCount : t));
        }
        case 2: {
            uint32_t length = 0;
            if (int16_t rc = file.Length(length))
                return rc;
            // The virus fills the first saved-count bytes. A file shorter than the
            // virus is damaged; one whose remainder does not fit the 16-bit count
            // of the move cannot be a COM program that ran, and is taken as damaged
            // too rather than repaired in part.
            if (length < r.savedCount || length - r.savedCount > 0xFFFF)
                return kAlreadyDamaged;
            if (int16_t rc = file.BlockCopy(0, r.savedCount, length - r.savedCount))
                return rc;
            return file.Truncate(length - r.savedCount);
        }
        case 3: {
            int32_t v = 0;
            if (int16_t rc = locate(v))
                return rc;
            if (int16_t rc = file.BlockCopy(0, static_cast<uint32_t>(v), r.savedCount))
                return rc;
            return file.Truncate(static_cast<uint32_t>(v));
        }
        default:
            return kRemoved;
    }
}

int16_t RunExeStep(RepairFile& file, const ExeRecord& step, uint32_t entry) {
    const uint32_t s = entry - step.entryDistance + step.savedOffset;
    const uint32_t h = step.headerOffset;
    uint16_t a = 0, b = 0;
    switch (step.method) {
        case 0:
            return file.BlockCopy(h, s, step.count);
        case 1:
            if (int16_t rc = file.ReadWord(h, a))
                return rc;
            if (int16_t rc = file.ReadWord(s, b))
                return rc;
            return file.WriteWord(h, static_cast<uint16_t>(a - b));
        case 2:
            if (int16_t rc = file.ReadWord(s, a))
                return rc;
            if (int16_t rc = file.WriteWord(h, a))
                return rc;
            if (int16_t rc = file.ReadWord(s + 2, b))
                return rc;
            return file.WriteWord(h + 2, static_cast<uint16_t>(b - 0x10));
        case 3:
            if (int16_t rc = file.ReadWord(s, a))
                return rc;
            return file.WriteWord(h, static_cast<uint16_t>(a - 0x10));
        default:
            return kRemoved;
    }
}

// The relocation entries of the host moved with its image: entries that pointed
// into the cut-out virus go, the others move down by its length.
int16_t RewriteRelocations(RepairFile& file, uint16_t cut) {
    uint16_t count = 0, table = 0;
    if (int16_t rc = file.ReadWord(6, count))
        return rc;
    if (count == 0)
        return kRemoved;
    if (int16_t rc = file.ReadWord(0x18, table))
        return rc;
    uint16_t k = 0;
    for (; k < count; ++k) {
        uint32_t linear = 0;
        if (int16_t rc = file.ReadFarAddress(table + 4u * k, linear))
            return rc;
        if (linear >= cut)
            break;
    }
    for (uint16_t i = 0; i < count - k; ++i) {
        uint32_t linear = 0;
        if (int16_t rc = file.ReadFarAddress(table + 4u * (k + i), linear))
            return rc;
        if (int16_t rc = file.WriteFarAddress(table + 4u * i, linear - cut))
            return rc;
    }
    return file.WriteWord(6, static_cast<uint16_t>(count - k));
}

int16_t RepairExe(RepairFile& file, StartBlock start, uint16_t number) {
    const engine::PatternTable& table = engine::Tables().slots[engine::kExeRepair];
    const std::optional<size_t> first = FindRecord(table, number);
    if (!first)
        return kNoRepairRecord;
    const ExeRecord r = ExeAt(table, *first);
    const uint32_t entry = (W(start, 8) + W(start, 0x16)) * 16 + W(start, 0x14);

    for (size_t i = *first; i < table.count; ++i) {
        const ExeRecord step = ExeAt(table, i);
        if (i != *first && step.number != kFurtherStep)
            break;
        if (int16_t rc = RunExeStep(file, step, entry))
            return rc;
    }

    const bool cut = r.method == kCutFromImage;
    const bool nextWritesHeader = *first + 1 < table.count && ExeAt(table, *first + 1).headerOffset;
    if (r.headerOffset != 0 || (cut && nextWritesHeader)) {
        uint32_t n = entry - r.entryDistance;
        if (cut) {
            if (int16_t rc = file.Length(n))
                return rc;
            n -= r.count;
        }
        if (n < 0xA0000) {
            if (int16_t rc = file.WriteWord(2, static_cast<uint16_t>(n % 512)))
                return rc;
            if (int16_t rc = file.WriteWord(4, static_cast<uint16_t>((n + 511) / 512)))
                return rc;
        }
        uint16_t pages = 0;
        if (int16_t rc = file.ReadWord(4, pages))
            return rc;
        if (pages > 0x500)
            if (int16_t rc = file.WriteWord(4, 1))
                return rc;
    }

    uint32_t n2 = entry - r.entryDistance;
    if (cut) {
        if (int16_t rc = file.ShiftDown(entry - r.entryDistance, r.count))
            return rc;
        if (int16_t rc = RewriteRelocations(file, r.count))
            return rc;
        if (int16_t rc = file.Length(n2))
            return rc;
        n2 -= r.count;
    }
    if (int16_t rc = file.Truncate(n2))
        return rc;

    uint16_t ip = 0, cs = 0;
    if (int16_t rc = file.ReadWord(0x14, ip))
        return rc;
    if (int16_t rc = file.ReadWord(0x16, cs))
        return rc;
    const uint32_t x = uint32_t{cs} * 16 + ip;
    return (x < n2 || x >= 0x100000) ? kRemoved : kAlreadyDamaged;
}

}  // namespace

int16_t RepairInfectedCopy(std::string_view path, uint16_t virusNumber) {
    dos::Handle handle = 0;
    if (Failed(dos::Open(path, dos::kOpenReadWrite, handle)))
        return kCannotRead;
    int16_t rc = kCannotRead;
    DosStamp stamp;
    {
        heap::Block block = heap::Allocate(kStartBlockSize);
        uint16_t got = 0;
        if (block && !Failed(dos::GetFileStamp(handle, stamp)) &&
            !Failed(dos::Read(handle, block.span(), got)) && got == kStartBlockSize) {
            const StartBlock start(block.data(), kStartBlockSize);
            RepairFile file(handle);
            const bool exe =
                (start[0] == 'M' && start[1] == 'Z') || (start[0] == 'Z' && start[1] == 'M');
            rc = exe ? RepairExe(file, start, virusNumber) : RepairCom(file, start, virusNumber);
        }
    }
    // The copy carries the infected file's date and time; the repair's writes
    // must not make the user's program look newly changed.
    if (rc == kRemoved && Failed(dos::SetFileStamp(handle, stamp)))
        rc = kShortWrite;
    // The copy is replaced by nothing less than what the repair wrote.
    if (Failed(dos::Close(handle)) && rc == kRemoved)
        rc = kShortWrite;
    return rc;
}

}  // namespace zrvo::removal
