// Pattern tables built in code for the matcher tests: signature records,
// virus names and the key index, installed through MutableTables() the way
// the loader leaves them, and cleared again when the fixture goes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/pattern_tables.h"

namespace engine::testing {

// One signature record, in plain terms.
struct Signature {
    uint8_t key = 0;
    uint8_t hops = 0;
    uint16_t number = 0;
    uint16_t offset = 0;
    std::vector<uint8_t> bytes;  // 1 to 15 signature bytes
    std::string name = "Test";
    uint8_t flags = 0;
};

using Record42 = std::array<uint8_t, 42>;

// The record as it lies in memory after loading: byte 27 complemented.
inline Record42 SignatureRecord(const Signature& s) {
    Record42 r{};
    std::memcpy(r.data(), s.name.data(), std::min<size_t>(s.name.size(), 15));
    r[sig::kFlags] = s.flags;
    r[sig::kKeyByte] = s.key;
    r[sig::kHopCount] = s.hops;
    r[sig::kVirusNumber] = static_cast<uint8_t>(s.number);
    r[sig::kVirusNumber + 1] = static_cast<uint8_t>(s.number >> 8);
    r[sig::kOffset] = static_cast<uint8_t>(s.offset);
    r[sig::kOffset + 1] = static_cast<uint8_t>(s.offset >> 8);
    r[sig::kLength] = static_cast<uint8_t>(s.bytes.size());
    std::memcpy(r.data() + sig::kSignature, s.bytes.data(), std::min<size_t>(s.bytes.size(), 15));
    r[sig::kSignature] = static_cast<uint8_t>(~r[sig::kSignature]);
    return r;
}

class TestTables {
  public:
    TestTables() { Clear(); }
    ~TestTables() { Clear(); }
    TestTables(const TestTables&) = delete;
    TestTables& operator=(const TestTables&) = delete;

    static void Clear() { MutableTables() = PatternTables{}; }

    // The file signature table, in the order given, with its key index built
    // as the loader builds it (a smaller key stays in the current group).
    TestTables& FileSignatures(const std::vector<Signature>& signatures) {
        Install(kFileSignatures, signatures);
        std::vector<KeyIndexEntry> groups;
        for (size_t i = 0; i < signatures.size(); ++i) {
            if (groups.empty() || signatures[i].key > groups.back().keyByte) {
                if (!groups.empty())
                    groups.back().last = static_cast<uint16_t>(i - 1);
                groups.push_back({signatures[i].key, static_cast<uint16_t>(i), 0});
            }
        }
        if (!groups.empty())
            groups.back().last = static_cast<uint16_t>(signatures.size() - 1);
        PatternTables& t = MutableTables();
        t.keyIndexBlock = platform::heap::Allocate(groups.size() * sizeof(KeyIndexEntry));
        if (!groups.empty())
            std::memcpy(t.keyIndexBlock.data(), groups.data(),
                        groups.size() * sizeof(KeyIndexEntry));
        t.keyIndexCount = static_cast<uint16_t>(groups.size());
        return *this;
    }

    // The built-in detection table; records 0 to 3 serve detections 5000,
    // 5001, 5002 and 5011.
    TestTables& Builtins(const std::vector<Signature>& records) {
        Install(kBuiltinDetection, records);
        return *this;
    }

    TestTables& Names(const std::vector<std::pair<uint16_t, std::string>>& names) {
        PatternTable& table = MutableTables().slots[kVirusNames];
        table.count = static_cast<uint16_t>(names.size());
        table.recordSize = 18;
        table.records = platform::heap::Allocate(names.size() * 18);
        for (size_t i = 0; i < names.size(); ++i) {
            uint8_t* r = table.records.data() + i * 18;
            r[0] = static_cast<uint8_t>(names[i].first);
            r[1] = static_cast<uint8_t>(names[i].first >> 8);
            std::memcpy(r + 2, names[i].second.data(),
                        std::min<size_t>(names[i].second.size(), 15));
        }
        return *this;
    }

  private:
    static void Install(TableSlot slot, const std::vector<Signature>& signatures) {
        PatternTable& table = MutableTables().slots[slot];
        table.count = static_cast<uint16_t>(signatures.size());
        table.recordSize = 42;
        table.records = platform::heap::Allocate(signatures.size() * 42);
        for (size_t i = 0; i < signatures.size(); ++i) {
            const Record42 r = SignatureRecord(signatures[i]);
            std::memcpy(table.records.data() + i * 42, r.data(), 42);
        }
    }
};

// A program image built by offset: bytes placed at given places, zero elsewhere.
class Program {
  public:
    explicit Program(size_t size, uint8_t fill = 0) : bytes_(size, fill) {}
    Program& At(size_t offset, std::initializer_list<uint8_t> bytes) {
        return At(offset, std::vector<uint8_t>(bytes));
    }
    Program& At(size_t offset, const std::vector<uint8_t>& bytes) {
        if (bytes_.size() < offset + bytes.size())
            bytes_.resize(offset + bytes.size());
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<ptrdiff_t>(offset));
        return *this;
    }
    Program& Word(size_t offset, uint16_t value) {
        return At(offset, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace engine::testing
