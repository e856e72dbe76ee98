// The test pattern set, compiled by the pattern compiler.
#include "tests/support/test_patterns.h"

#include <vector>

#include "tools/zrvoptn/pattern_source.h"

namespace zorvo::testing {

namespace {

const char* const kPatterns = R"(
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
)";

}  // namespace

std::string TestPatternFile() {
    const std::vector<uint8_t> bytes = zrvoptn::CompilePatternSource(kPatterns, "patterns");
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace zorvo::testing
