// The test pattern set, as source and compiled by the pattern compiler.
#include "tests/support/test_patterns.h"

#include <vector>

#include "tools/zrvoptn/pattern_source.h"

namespace zorvo::testing {

// Keeps the test patterns as readable TOML text, which TestPatternFile compiles anew on each call,
// so source and compiled bytes cannot drift apart. In both file records key repeats the first byte
// of the signature, 0xB4 and 0xBF; whoever changes a signature's start should look at its key too.
const char* const kTestPatternSource = R"(
version = 101

[[section]]
type = "file_signatures"

[[section.record]]
name = "Test.Alpha"
flags = 0x00
key = 0xB4
hops = 0
number = 1001
signature = "B4 09 BA 10 01 CD 21 EB FE"

[[section.record]]
name = "Test.Resident"
flags = 0x01
key = 0xBF
hops = 0
number = 1002
memory_offset = 0x0000
signature = "BF 34 12 B9 78 56 F3 A4 CB 5A 4D"

[[section]]
type = "boot_signatures"

[[section.record]]
name = "Boot.Test"
flags = 0x00
number = 2001
offset = 0x003E
signature = "FA 33 C0 8E D0 BC 00 7C 16 07 EB FE"
)";

std::string TestPatternFile() {
    const std::vector<uint8_t> bytes =
        zrvoptn::CompilePatternSource(kTestPatternSource, "patterns");
    // Built from the iterator pair so that zero bytes in the compiled file are kept.
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace zorvo::testing
