// The pattern loader. The file is a run of sections, each a 12-byte header and
// its records; the sections a program asks for are read in pieces of at most
// 512 bytes into one block each, checked by CRC, unscrambled and, once the whole
// file has been read, installed with the key index and the memory lists.
#include "engine/pattern_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/crc32.h"
#include "engine/pattern_tables.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/little_endian.h"

namespace engine {
namespace {

namespace dos = platform::dos;
namespace heap = platform::heap;

constexpr size_t kReadPiece = 512;
constexpr uint32_t kLargestBlock = 65535;  // a section lies in one block below 64 KB

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Steps 2-3 of choosing the file: the greatest three-digit extension text among
// the plain files that match pattern, or nothing.
std::optional<std::string> NewestExtension(const std::string& pattern) {
    dos::FindRecord record;
    std::optional<std::string> best;
    for (auto e = dos::FindFirst(pattern, 0, record); !platform::Failed(e);
         e = dos::FindNext(record)) {
        if (record.attribute & (platform::kDirectory | platform::kSystem))
            continue;
        std::string_view name(record.name, strnlen(record.name, sizeof record.name));
        size_t dot = name.rfind('.');
        if (dot == std::string_view::npos)
            continue;
        std::string_view extension = name.substr(dot + 1);
        if (extension.size() < 3 || !IsDigit(extension[0]) || !IsDigit(extension[1]) ||
            !IsDigit(extension[2]))
            continue;
        if (!best || extension > *best)
            best = std::string(extension);
    }
    return best;
}

// Closes the pattern file on every way out of the load.
class OpenFile {
  public:
    explicit OpenFile(dos::Handle handle) : handle_(handle) {}
    ~OpenFile() { static_cast<void>(dos::Close(handle_)); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    dos::Handle Get() const { return handle_; }

  private:
    dos::Handle handle_;
};

// Reads up to buffer.size() bytes in pieces of at most 512; stops when a read
// gives nothing. Returns the number of bytes read.
size_t ReadInPieces(dos::Handle file, std::span<uint8_t> buffer) {
    size_t done = 0;
    while (done < buffer.size()) {
        size_t piece = std::min(kReadPiece, buffer.size() - done);
        uint16_t count = 0;
        if (platform::Failed(dos::Read(file, buffer.subspan(done, piece), count)) || count == 0)
            break;
        done += count;
    }
    return done;
}

void Complement(uint8_t* record, size_t from, size_t to) {
    for (size_t i = from; i <= to; ++i)
        record[i] ^= 0xFF;
}

// Undoes the storage complementing of one record. In the signature tables the
// first signature byte (offset 27) stays complemented: the matchers compare it so.
void UndoComplement(TableSlot slot, uint8_t* record) {
    switch (slot) {
        case kFileSignatures:
        case kBootSignatures:
        case kBuiltinDetection:
            Complement(record, 0, 14);
            Complement(record, 28, 41);
            break;
        case kVirusNames:
            Complement(record, 2, 16);
            break;
        case kFourText:
            for (size_t field : {2, 18, 34, 50})
                Complement(record, field, field + 14);
            break;
        default:
            break;
    }
}

// Boot names get a "*" so that the memory scan can tell them from file names.
void ExtendBootName(uint8_t* record) {
    size_t length = strnlen(reinterpret_cast<const char*>(record + sig::kName), 16);
    record[sig::kName + length] = '*';
    record[sig::kNameSpare] = 0;
}

void Unscramble(TableSlot slot, PatternTable& table) {
    for (size_t i = 0; i < table.count; ++i) {
        uint8_t* record = table.records.data() + i * table.recordSize;
        UndoComplement(slot, record);
        if (slot == kBootSignatures)
            ExtendBootName(record);
    }
}

const SectionType* FindSectionType(uint16_t tag, uint16_t mark, TableSlot& slot) {
    if (mark != kSectionMark)
        return nullptr;
    for (size_t i = 0; i < kSectionTypes.size(); ++i) {
        if (kSectionTypes[i].tag == tag) {
            slot = static_cast<TableSlot>(i);
            return &kSectionTypes[i];
        }
    }
    return nullptr;
}

// Groups of consecutive file signature records by rising key byte; a record
// whose key byte is not above the group's stays in that group.
bool BuildKeyIndex(PatternTables& tables) {
    const PatternTable& file = tables.slots[kFileSignatures];
    if (file.Empty())
        return true;
    size_t groups = 1;
    uint8_t key = file.Record(0)[sig::kKeyByte];
    for (size_t i = 1; i < file.count; ++i) {
        if (file.Record(i)[sig::kKeyByte] > key) {
            key = file.Record(i)[sig::kKeyByte];
            ++groups;
        }
    }
    heap::Block block = heap::Allocate(groups * sizeof(KeyIndexEntry));
    if (!block)
        return false;
    KeyIndexEntry entry{file.Record(0)[sig::kKeyByte], 0, 0};
    size_t filled = 0;
    auto put = [&](const KeyIndexEntry& e) {
        std::memcpy(block.data() + filled++ * sizeof(KeyIndexEntry), &e, sizeof e);
    };
    for (size_t i = 1; i < file.count; ++i) {
        uint8_t k = file.Record(i)[sig::kKeyByte];
        if (k > entry.keyByte) {
            entry.last = static_cast<uint16_t>(i - 1);
            put(entry);
            entry = {k, static_cast<uint16_t>(i), 0};
        }
    }
    entry.last = static_cast<uint16_t>(file.count - 1);
    put(entry);
    tables.keyIndexBlock = std::move(block);
    tables.keyIndexCount = static_cast<uint16_t>(groups);
    return true;
}

// The indices of the records marked for the memory scan, last record first.
// Without a block the list stays empty.
heap::Block BuildMemoryList(const PatternTable& table) {
    if (table.Empty())
        return {};
    size_t marked = 0;
    for (size_t i = 0; i < table.count; ++i)
        marked += (table.Record(i)[sig::kFlags] & sig::kMemoryBits) != 0;
    heap::Block block = heap::Allocate((marked + 1) * 2);
    if (!block)
        return {};
    uint16_t words = 0;
    auto put = [&](uint16_t value) {
        block.data()[words * 2] = static_cast<uint8_t>(value);
        block.data()[words * 2 + 1] = static_cast<uint8_t>(value >> 8);
        ++words;
    };
    put(static_cast<uint16_t>(marked));
    for (size_t i = table.count; i-- > 0;)
        if (table.Record(i)[sig::kFlags] & sig::kMemoryBits)
            put(static_cast<uint16_t>(i));
    return block;
}

int16_t LoadPatternFile(const std::string& path, uint16_t version, uint8_t sections) {
    PatternTables& installed = MutableTables();
    const uint32_t installedBefore = installed.installedTotal;
    // Nothing is installed while the load runs, and nothing after a failure.
    uint32_t keptTotal = installed.installedTotal;
    installed = PatternTables{};
    installed.installedTotal = keptTotal;

    dos::Handle handle = 0;
    if (platform::Failed(dos::Open(path, dos::kOpenRead, handle)))
        return kNoPatternFile;
    PatternTables loaded;
    uint32_t recordTotal = 0;
    bool anySection = false;
    {
        OpenFile file(handle);
        for (;;) {
            uint8_t header[kSectionHeaderSize];
            uint16_t got = 0;
            if (platform::Failed(dos::Read(file.Get(), header, got)) || got < kSectionHeaderSize)
                break;
            anySection = true;
            const uint16_t tag = platform::le::Get16(header);
            const uint16_t mark = platform::le::Get16(header + 2);
            const uint16_t count = platform::le::Get16(header + 4);
            const uint32_t crc = platform::le::Get32(header + 6);
            if (platform::le::Get16(header + 10) != version)
                return kVersionMismatch;
            recordTotal += count;
            TableSlot slot{};
            const SectionType* type = FindSectionType(tag, mark, slot);
            if (!type)
                return kNoPatternFile;
            const uint32_t bytes = uint32_t{count} * type->recordSize;
            if (!(sections & type->selectionBit)) {
                uint32_t position = 0;
                if (platform::Failed(dos::Seek(file.Get(), static_cast<int32_t>(bytes),
                                               dos::kSeekCurrent, position)))
                    return kRecordsEndEarly;
                continue;
            }
            // A section of 64 KB or more is outside the format: no block holds it.
            if (bytes > kLargestBlock)
                return kNoPatternFile;
            heap::Block block = heap::Allocate(bytes);
            if (!block)
                return kNoPatternFile;
            if (ReadInPieces(file.Get(), block.span()) < bytes)
                return kRecordsEndEarly;
            if (Crc32(block.span()) != crc)
                return kCrcMismatch;
            PatternTable& table = loaded.slots[slot];
            table.count = count;
            table.recordSize = type->recordSize;
            table.records = std::move(block);
            Unscramble(slot, table);
        }
    }
    // A file cut inside a later header keeps the sections before it, but one in
    // which not a single header is whole (an empty or truncated file) holds no
    // pattern set at all: loading it as an empty set would report every file clean.
    if (!anySection)
        return kNoPatternFile;
    if (recordTotal < installedBefore)
        return kFewerRecords;
    if (!BuildKeyIndex(loaded))
        return kVersionMismatch;
    loaded.bootMemoryListBlock = BuildMemoryList(loaded.slots[kBootSignatures]);
    loaded.fileMemoryListBlock = BuildMemoryList(loaded.slots[kFileSignatures]);

    uint32_t total = 0;
    for (size_t i = 0; i < kTableSlots; ++i)
        if (i != kBuiltinDetection)
            total += loaded.slots[i].count;
    loaded.installedTotal = total;
    installed = std::move(loaded);
    return kPatternsLoaded;
}

}  // namespace

int16_t ReadPatternFile(int mode, std::string& pattern, uint8_t sections) {
    size_t dot = pattern.rfind('.');
    std::optional<std::string> extension = NewestExtension(pattern);
    if (!extension)
        return kNoPatternFile;
    std::string digits = extension->substr(0, 3);
    uint16_t version =
        static_cast<uint16_t>((digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0'));
    if (mode == kVersionOnly)
        return static_cast<int16_t>(version);
    if (dot == std::string::npos)
        return kNoPatternFile;
    pattern.replace(dot + 1, std::string::npos, digits);
    return LoadPatternFile(pattern, version, sections);
}

void FreePatternTables() {
    PatternTables& tables = MutableTables();
    for (size_t i = kTableSlots; i-- > 0;)
        tables.slots[i] = PatternTable{};
    tables.keyIndexBlock = {};
    tables.keyIndexCount = 0;
    tables.bootMemoryListBlock = {};
    tables.fileMemoryListBlock = {};
}

}  // namespace engine
