// A test machine for the cleaner: drive C: is a temporary folder, the engine
// holds the repair tables of a pattern source compiled for the test (the
// shipped set or a few records of the test's own), and files are put in place
// with a date of their own so that tests can see which copy keeps it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"
#include "tests/support/test_machine.h"

namespace cleaner_test {

using Bytes = std::vector<uint8_t>;

// An old date and time (1991-05-17 13:24:42) that nothing on the machine writes itself.
inline constexpr platform::DosStamp kOldStamp{static_cast<uint16_t>((11 << 9) | (5 << 5) | 17),
                                              static_cast<uint16_t>((13 << 11) | (24 << 5) | 21)};

std::string ShippedPatterns();

// COM and EXE repair records written as pattern source, around a file signature
// section of one record, so the loader has something to index.
std::string RepairPatterns(std::string_view comRecords, std::string_view exeRecords);

class CleanerMachine {
  public:
    explicit CleanerMachine(std::string_view patterns = ShippedPatterns());
    ~CleanerMachine();

    // Writes a file at a DOS path of C: ("C:\DIR\X.COM"), dated kOldStamp.
    void Put(std::string_view dosPath, const Bytes& bytes, bool readOnly = false);
    // The bytes at a DOS path; empty when there is no such file.
    Bytes Get(std::string_view dosPath) const;
    bool Exists(std::string_view dosPath) const;
    platform::DosStamp Stamp(std::string_view dosPath) const;
    // Every file name under C:\ (host-side, "DIR/X.COM"), sorted; the pattern file left out.
    std::vector<std::string> Files() const;

    zorvo::testing::TestMachine& machine() { return machine_; }

  private:
    zorvo::testing::TestMachine machine_;
};

// A COM program that ends at once followed by seeded random bytes.
Bytes ComHost(size_t size, uint32_t seed);
// An EXE program: 4 header paragraphs, `relocations` normalised entries, size fields
// that describe its length, the entry a few bytes into the image.
Bytes ExeHost(size_t size, uint16_t relocations, uint32_t seed);

}  // namespace cleaner_test
