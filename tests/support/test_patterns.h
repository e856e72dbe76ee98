// The small pattern set the scanners' tests start with: the file signature
// Test.Alpha (1001), the resident Test.Resident (1002) and the boot signature
// Boot.Test (2001), as pattern source and as HVX$PTN.101's bytes.
#pragma once

#include <string>

namespace zorvo::testing {

extern const char* const kTestPatternSource;
std::string TestPatternFile();

}  // namespace zorvo::testing
